// A loaded dynamic library. Destroying the object unloads it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace VeskWrapper::platform {

class Library {
public:
    // Loads by the Windows file name ("name.dll"), through the platform's normal search.
    // Null when the library cannot be loaded; `failure` then holds the loader's own message.
    static std::unique_ptr<Library> Load(std::u16string_view windowsFileName, std::string& failure);

    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Null when the library has no export of that name.
    void* EntryPoint(const char* name) const;

private:
    explicit Library(void* loaded) : handle(loaded) {}
    void* handle;
};

}  // namespace VeskWrapper::platform
