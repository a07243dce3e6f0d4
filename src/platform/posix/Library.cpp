/*
 * Loads a shared object under a name derived from the Windows one and ties its dlopen handle to
 * the Library object, whose destructor closes it.
 */
#include "platform/Library.h"

#include <dlfcn.h>

#include <string>

#include "text/Utf8.h"

namespace VeskWrapper::platform {
namespace {

// "dtl_torve.dll" is "libdtl_torve.so" here.
std::string sharedObjectName(std::u16string_view windowsFileName) {
    std::string name = text::EncodeUtf8Lenient(windowsFileName);
    constexpr std::string_view dll = ".dll";
    // The suffix is compared without regard to ASCII case, so "Name.DLL" gives "libName.so". A
    // name that is just ".dll" is left whole.
    if (name.size() > dll.size()) {
        std::string suffix = name.substr(name.size() - dll.size());
        for (auto& c : suffix) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (suffix == dll) {
            name.resize(name.size() - dll.size());
        }
    }
    return "lib" + name + ".so";
}

}  // namespace

std::unique_ptr<Library> Library::Load(std::u16string_view windowsFileName, std::string& failure) {
    void* handle = dlopen(sharedObjectName(windowsFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Read once and kept, because dlerror clears its message when called and a second call
        // would return null.
        const char* message = dlerror();
        failure = message != nullptr ? message : "the library could not be loaded";
        return nullptr;
    }
    return std::unique_ptr<Library>(new Library(handle));
}

Library::~Library() {
    dlclose(handle);
}

void* Library::EntryPoint(const char* name) const {
    return dlsym(handle, name);
}

}  // namespace VeskWrapper::platform
