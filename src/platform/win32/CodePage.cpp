/*
 * Converts between UTF-16 and an ANSI code page with the Windows conversion functions. The public
 * functions choose the system's or the calling thread's page and hand over to ToCodePage or
 * FromCodePage. Both of those call Windows twice, first to measure and then to fill a buffer of
 * exactly that size, and give nullopt if either call fails.
 */
#include "platform/CodePage.h"

#include <windows.h>

#include <climits>

#include "platform/win32/CodePageConversion.h"

namespace VeskWrapper::platform {
namespace win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text is Windows' wide text");
static_assert(kUtf8CodePage == CP_UTF8);

unsigned SystemAnsiCodePage() {
    return GetACP();
}

unsigned ThreadAnsiCodePage() {
    DWORD page = 0;
    // With LOCALE_RETURN_NUMBER the answer is a DWORD written into the buffer, whose size is still
    // counted in WCHARs: 4 / 2 = 2.
    const int got =
        GetLocaleInfoW(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&page), sizeof page / sizeof(WCHAR));
    // Locales of scripts without an ANSI code page answer 0; Windows then uses the system's.
    return got > 0 && page != 0 ? page : GetACP();
}

std::optional<std::string> ToCodePage(unsigned codePage, std::u16string_view text) {
    // Windows treats a length of 0 as an error, so empty text is answered before the call.
    if (text.empty()) {
        return std::string();
    }
    // Leaves room for four bytes per UTF-16 unit, so that the measured length still fits in an
    // int.
    if (text.size() > INT_MAX / 4) {
        return std::nullopt;
    }
    // UTF-8 refuses unpaired surrogates itself; the other pages report the default character
    // they put in for what they lack, and best-fit replacements are not allowed.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    // For UTF-8 this pointer must be null, or Windows rejects the call.
    BOOL* reportDefault = utf8 ? nullptr : &usedDefault;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int wideLength = static_cast<int>(text.size());
    // The length is passed explicitly, so no terminator is counted or written, and a null
    // character inside the text converts like any other.
    const int length =
        WideCharToMultiByte(codePage, flags, wide, wideLength, nullptr, 0, nullptr, reportDefault);
    // A character the page lacks still yields a positive length; only usedDefault tells that it
    // was replaced.
    if (length <= 0 || usedDefault) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(length), '\0');
    const int written = WideCharToMultiByte(codePage, flags, wide, wideLength, out.data(), length,
                                            nullptr, reportDefault);
    if (written != length || usedDefault) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::u16string> FromCodePage(unsigned codePage, std::string_view text) {
    if (text.empty()) {
        return std::u16string();
    }
    if (text.size() > INT_MAX) {
        return std::nullopt;
    }
    const int byteLength = static_cast<int>(text.size());
    // MB_ERR_INVALID_CHARS makes an invalid byte sequence fail with 0 rather than be dropped or
    // replaced.
    const int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), byteLength, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    const int written = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), byteLength,
                                            reinterpret_cast<wchar_t*>(out.data()), length);
    if (written != length) {
        return std::nullopt;
    }
    return out;
}

}  // namespace win32

std::optional<std::string> ToSystemAnsi(std::u16string_view text) {
    return win32::ToCodePage(win32::SystemAnsiCodePage(), text);
}

std::optional<std::string> ToThreadAnsi(std::u16string_view text) {
    return win32::ToCodePage(win32::ThreadAnsiCodePage(), text);
}

std::optional<std::u16string> FromThreadAnsi(std::string_view text) {
    return win32::FromCodePage(win32::ThreadAnsiCodePage(), text);
}

}  // namespace VeskWrapper::platform
