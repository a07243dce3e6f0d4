// The Windows code pages: the system's (pinned to 1252 by the test runner's locale), the
// calling thread's (from its locale), and UTF-8. A character or byte sequence without an
// exact form in the other encoding fails the conversion.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "platform/CodePage.h"
#include "platform/win32/CodePageConversion.h"

namespace VeskWrapper::platform::win32 {
namespace {

constexpr unsigned kWestern = 1252;
constexpr unsigned kGreek = 1253;

struct Pair {
    unsigned codePage;
    std::u16string text;
    std::string bytes;
};

TEST(Win32CodePage, TextsAndTheirBytesConvertBothWays) {
    const Pair pairs[] = {
        {kWestern, u"", ""},
        {kWestern, u"caf\u00E9", "caf\xE9"},
        {kWestern, u"Gr\u00FC\u00DFe \u20AC",
         "Gr\xFC\xDF"
         "e \x80"},
        {kGreek, u"\u03B1\u03B2", "\xE1\xE2"},
        {kUtf8CodePage, u"caf\u00E9", "caf\xC3\xA9"},
        {kUtf8CodePage, u"\U0001F527", "\xF0\x9F\x94\xA7"},
    };
    for (const Pair& pair : pairs) {
        EXPECT_EQ(ToCodePage(pair.codePage, pair.text), pair.bytes) << pair.codePage;
        EXPECT_EQ(FromCodePage(pair.codePage, pair.bytes), pair.text) << pair.codePage;
    }
}

TEST(Win32CodePage, WhatHasNoExactFormFails) {
    const std::u16string unpaired(1, u'\xD800');
    const std::pair<unsigned, std::u16string> texts[] = {
        {kWestern, u"\u0101"},  // a-macron: best fit would give "a"
        {kWestern, u"\u03B1"},  {kWestern, unpaired},
        {kGreek, u"caf\u00E9"}, {kUtf8CodePage, unpaired},
    };
    for (const auto& [codePage, text] : texts) {
        EXPECT_FALSE(ToCodePage(codePage, text)) << codePage;
    }
    const std::pair<unsigned, std::string> bytes[] = {
        {kGreek, "\xAA"},  // no character at this code of the Greek page
        {kUtf8CodePage, "\xFF"},
        {kUtf8CodePage, "\xC3"},          // cut short
        {kUtf8CodePage, "\xC0\xAF"},      // overlong
        {kUtf8CodePage, "\xED\xA0\x80"},  // a surrogate
    };
    for (const auto& [codePage, text] : bytes) {
        EXPECT_FALSE(FromCodePage(codePage, text)) << codePage;
    }
}

TEST(Win32CodePage, SystemPageIsTheOneTheLocalePinned) {
    ASSERT_EQ(SystemAnsiCodePage(), kWestern) << "the tests run with LC_ALL=en_US.UTF-8";
    EXPECT_EQ(ThreadAnsiCodePage(), kWestern);
    EXPECT_EQ(ToSystemAnsi(u"caf\u00E9"), std::string("caf\xE9"));
    EXPECT_EQ(FromThreadAnsi("caf\xE9"), std::u16string(u"caf\u00E9"));
    EXPECT_FALSE(ToSystemAnsi(u"\u03B1"));
}

TEST(Win32CodePage, ThreadPageFollowsTheThreadsLocale) {
    std::thread([] {
        ASSERT_TRUE(
            SetThreadLocale(MAKELCID(MAKELANGID(LANG_GREEK, SUBLANG_DEFAULT), SORT_DEFAULT)));
        EXPECT_EQ(ThreadAnsiCodePage(), kGreek);
        EXPECT_EQ(ToThreadAnsi(u"\u03B1"), std::string("\xE1"));
        EXPECT_EQ(FromThreadAnsi("\xE1"), std::u16string(u"\u03B1"));
        EXPECT_FALSE(FromThreadAnsi("\xAA"));
        EXPECT_FALSE(ToThreadAnsi(u"caf\u00E9"));
        EXPECT_EQ(ToSystemAnsi(u"caf\u00E9"), std::string("caf\xE9"));  // the system's stays
    }).join();
}

}  // namespace
}  // namespace VeskWrapper::platform::win32
