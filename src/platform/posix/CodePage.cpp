/*
 * Converts between UTF-16 and the character set of the process environment or of the calling
 * thread's locale. Each public function first picks a Charset, then sends UTF-8 to the strict
 * coders of the text library and anything else through iconv. The system's set is worked out once
 * and shared, while the thread's set and the open iconv converters are kept per thread and so need
 * no lock. Text that does not convert whole comes back as nullopt, not as a partial result.
 */
#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "text/Utf8.h"

namespace VeskWrapper::platform {
namespace {

constexpr const char* kUtf8 = "UTF-8";
// The byte order is part of the name, so iconv neither writes a byte order mark nor looks for one.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

struct Charset {
    std::string name;
    bool utf8;  // converted by our own UTF-8 code, without iconv
};

// A plain-ASCII "C" locale counts as UTF-8.
Charset charsetNamed(const char* name) {
    const std::string charset = name ? name : "";
    if (charset.empty() || charset == "ANSI_X3.4-1968" || charset == "ASCII" ||
        charset == "US-ASCII" || charset == "utf8" || charset == "UTF8" || charset == kUtf8) {
        return {kUtf8, true};
    }
    return {charset, false};
}

const Charset& systemCharset() {
    static const Charset charset = [] {
        // The empty name makes newlocale read the environment's locale variables, so the result
        // does not depend on whether the process ever called setlocale.
        locale_t environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (environment == static_cast<locale_t>(0)) {
            return charsetNamed(kUtf8);
        }
        // The name is copied into the Charset before freelocale, because the string nl_langinfo_l
        // returns belongs to the locale.
        Charset named = charsetNamed(nl_langinfo_l(CODESET, environment));
        freelocale(environment);
        return named;
    }();
    return charset;
}

// Asked for every text from the host, so the answer is kept per thread until the thread's
// locale changes.
const Charset& threadCharset() {
    thread_local locale_t seenLocale = static_cast<locale_t>(0);
    thread_local Charset seenCharset = charsetNamed(kUtf8);
    // A zero argument only asks for the thread's locale and changes nothing; LC_GLOBAL_LOCALE
    // means the thread has set none of its own.
    locale_t current = uselocale(static_cast<locale_t>(0));
    if (current == LC_GLOBAL_LOCALE) {
        return systemCharset();
    }
    if (current != seenLocale) {
        seenCharset = charsetNamed(nl_langinfo_l(CODESET, current));
        seenLocale = current;
    }
    return seenCharset;
}

// One converter per thread and direction, opened once: iconv_open is far dearer than a
// conversion of a short text.
iconv_t converter(const std::string& to, const std::string& from) {
    struct Closer {
        void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
    };
    thread_local std::map<std::string, std::unique_ptr<void, Closer>> open;
    // The line feed keeps the two names apart in the key. A failed open leaves the slot null, so
    // the next call tries again.
    auto& slot = open[to + '\n' + from];
    if (!slot) {
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return cd;
        }
        slot.reset(cd);
    }
    // Puts the kept converter back in its initial state, since an earlier text may have failed
    // halfway and left a shift state behind.
    iconv(static_cast<iconv_t>(slot.get()), nullptr, nullptr, nullptr, nullptr);
    return static_cast<iconv_t>(slot.get());
}

// Converts all of in; nullopt when any of it does not convert.
std::optional<std::string> convert(const std::string& to, const std::string& from,
                                   std::string_view in) {
    iconv_t cd = converter(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // A first guess that seldom has to grow: 6 bytes of input get 32 bytes of room. Empty input
    // skips the loop and gives an empty text.
    std::string out(in.size() * 4 + 8, '\0');
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            continue;
        }
        // Only a full output buffer can be mended; an invalid sequence or one cut off at the end
        // of the input fails the whole text.
        if (errno != E2BIG) {
            return std::nullopt;
        }
        // iconv has already moved inPtr and outPtr past what it converted, so the next round
        // resumes there. The resize may move the buffer, so outPtr is rebuilt from the count: with
        // 32 bytes and 2 left, 30 are used and 34 are free after doubling.
        const std::size_t used = out.size() - outLeft;
        out.resize(out.size() * 2);
        outPtr = out.data() + used;
        outLeft = out.size() - used;
    }
    out.resize(out.size() - outLeft);
    return out;
}

std::optional<std::string> toCharset(const Charset& charset, std::u16string_view text) {
    if (charset.utf8) {
        return text::EncodeUtf8Strict(text);
    }
    return convert(charset.name, kUtf16,
                   std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2));
}

}  // namespace

std::optional<std::string> ToSystemAnsi(std::u16string_view text) {
    return toCharset(systemCharset(), text);
}

std::optional<std::string> ToThreadAnsi(std::u16string_view text) {
    return toCharset(threadCharset(), text);
}

std::optional<std::u16string> FromThreadAnsi(std::string_view text) {
    const Charset& charset = threadCharset();
    if (charset.utf8) {
        return text::DecodeUtf8Strict(text);
    }
    auto bytes = convert(kUtf16, charset.name, text);
    // An odd number of bytes would end in half a UTF-16 unit.
    if (!bytes || bytes->size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string out(bytes->size() / 2, u'\0');
    std::memcpy(out.data(), bytes->data(), bytes->size());
    return out;
}

}  // namespace VeskWrapper::platform
