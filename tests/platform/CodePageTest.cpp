// Code-page conversions of the calling thread and of the system.
#include <gtest/gtest.h>

#include <locale.h>

#include <thread>

#include "platform/CodePage.h"

namespace VeskWrapper::platform {
namespace {

// Runs `body` on a thread of its own whose locale is `name` (for the character set only).
template <typename Body>
void onThreadWithLocale(const char* name, Body body) {
    // uselocale changes only the calling thread, so the test runner's own locale stays as it was.
    // Joining at once keeps `name` and `body`, both captured by reference, alive for as long as
    // the thread runs.
    std::thread([&] {
        locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
        // A failure returns from the lambda only: `body` is skipped and the test is marked as
        // failed, but the caller goes on.
        ASSERT_NE(locale, static_cast<locale_t>(0)) << name;
        uselocale(locale);
        body();
        // The thread must stop using the locale before it is freed.
        uselocale(LC_GLOBAL_LOCALE);
        freelocale(locale);
    }).join();
}

TEST(CodePage, PlainAsciiAndUtf8LocalesBothConvertAsUtf8) {
    for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
        onThreadWithLocale(name, [&] {
            // The literal is split because a hex escape takes every hex digit that follows, and
            // the final "e" would be read as part of \x9F.
            EXPECT_EQ(ToThreadAnsi(u"Grüße"), std::string("Gr\xC3\xBC\xC3\x9F"
                                                          "e"))
                << name;
            EXPECT_EQ(FromThreadAnsi("Gr\xC3\xBC\xC3\x9F"
                                     "e"),
                      std::u16string(u"Grüße"))
                << name;
            // A character beyond U+FFFF: four UTF-8 bytes become a pair of two UTF-16 units.
            EXPECT_EQ(FromThreadAnsi("\xF0\x9F\x94\xA7"), std::u16string(u"\U0001F527")) << name;
        });
    }
}

TEST(CodePage, OtherCharacterSetsConvertThroughIconv) {
    // Tried here first because GTEST_SKIP returns only from the function it stands in; inside the
    // thread's lambda it would not leave the test.
    locale_t latin1 = newlocale(LC_CTYPE_MASK, "de_DE.ISO-8859-1", static_cast<locale_t>(0));
    if (latin1 == static_cast<locale_t>(0)) {
        GTEST_SKIP() << "no Latin-1 locale could be made (localedef or the locale sources missing)";
    }
    freelocale(latin1);
    onThreadWithLocale("de_DE.ISO-8859-1", [] {
        EXPECT_EQ(ToThreadAnsi(u"Grüße"), std::string("Gr\xFC\xDF"
                                                      "e"));
        EXPECT_EQ(FromThreadAnsi("Gr\xFC\xDF"
                                 "e"),
                  std::u16string(u"Grüße"));
        EXPECT_FALSE(ToThreadAnsi(u"\u20AC"));  // the euro sign has no Latin-1 code
    });
}

TEST(CodePage, TextsThatDoNotConvertFail) {
    onThreadWithLocale("C.UTF-8", [] {
        EXPECT_FALSE(FromThreadAnsi("\xFF"));
        EXPECT_FALSE(FromThreadAnsi("\xC3"));                      // cut short
        EXPECT_FALSE(FromThreadAnsi("\xC0\xAF"));                  // overlong
        EXPECT_FALSE(FromThreadAnsi("\xED\xA0\x80"));              // a surrogate
        EXPECT_FALSE(ToThreadAnsi(std::u16string(1, u'\xD800')));  // unpaired
    });
    EXPECT_FALSE(ToSystemAnsi(std::u16string(1, u'\xDC00')));
    EXPECT_EQ(ToSystemAnsi(u"10.10.0.5"), std::string("10.10.0.5"));
}

}  // namespace
}  // namespace VeskWrapper::platform
