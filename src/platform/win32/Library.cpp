#include "platform/Library.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/CodePage.h"

namespace VeskWrapper::platform {
namespace {

// The system's own text for an error code, without its line end.
std::string systemMessage(DWORD error) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        --length;
    }
    std::string message(text, length);
    if (message.empty()) {
        message = "the library could not be loaded";
    }
    return message + " (error " + std::to_string(error) + ")";
}

}  // namespace

std::unique_ptr<Library> Library::Load(std::u16string_view windowsFileName, std::string& failure) {
    const std::optional<std::string> name = ToSystemAnsi(windowsFileName);
    if (!name) {
        failure = "the library's file name has no form in the system's ANSI code page";
        return nullptr;
    }
    // A library that does not load is reported here, never by a dialog box of the system.
    DWORD previousMode = 0;
    const BOOL modeSet =
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = LoadLibraryA(name->c_str());
    const DWORD error = GetLastError();
    if (modeSet) {
        SetThreadErrorMode(previousMode, nullptr);
    }
    if (module == nullptr) {
        failure = *name + ": " + systemMessage(error);
        return nullptr;
    }
    return std::unique_ptr<Library>(new Library(module));
}

Library::~Library() {
    FreeLibrary(static_cast<HMODULE>(handle));
}

void* Library::EntryPoint(const char* name) const {
    const FARPROC entry = GetProcAddress(static_cast<HMODULE>(handle), name);
    // Callers cast the address back to the entry point's own function type.
    void* address = nullptr;
    static_assert(sizeof address == sizeof entry);
    std::memcpy(&address, &entry, sizeof address);
    return address;
}

}  // namespace VeskWrapper::platform
