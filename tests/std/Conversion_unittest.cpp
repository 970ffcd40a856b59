// Narrow and wide text through the platform's code-page converters.
#include "Std/Conversion.h"

#include <gtest/gtest.h>

#include "Std/Platform.h"

#include "TestSupport.h"

namespace {

using StrUtils::ANSIToWide;
using StrUtils::WideToANSI;

TEST(Conversion, ConvertsTheWholeStringAndEndsAtTheFirstNul) {
    EXPECT_EQ(ANSIToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(WideToANSI(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(ANSIToWide(""), L"");
    EXPECT_EQ(WideToANSI(L""), "");
    EXPECT_EQ(ANSIToWide("Kelvarn 2"), L"Kelvarn 2");
    EXPECT_EQ(WideToANSI(L"Kelvarn 2"), "Kelvarn 2");
    // CP_UTF8 (65001): a code page of the caller's choosing is passed through.
    EXPECT_EQ(ANSIToWide("\xD0\x96", 65001), L"\u0416");
    EXPECT_EQ(WideToANSI(L"\u0416", 65001), "\xD0\x96");
}

// A NUL at every place of a longer text (each byte of each word the search reads at once), or
// none.
TEST(Conversion, EndsAtTheFirstNulWhereverItLies) {
    for (size_t at = 0; at <= 100; ++at) {
        SCOPED_TRACE(at);
        std::string narrow(100, 'n');
        std::wstring wide(100, L'w');
        if (at < 100) {
            narrow[at] = '\0';
            wide[at] = L'\0';
        }
        EXPECT_EQ(ANSIToWide(narrow), std::wstring(at, L'n'));
        EXPECT_EQ(WideToANSI(wide), std::string(at, 'w'));
    }
}

TEST(Conversion, AnInvalidCodePageGivesEmptyTextAndReportsNothing) {
    TestSupport::BoxRecorder boxes;  // an assertion would show here
    EXPECT_EQ(ANSIToWide("text", 12345), L"");
    EXPECT_EQ(WideToANSI(L"text", 12345), "");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(Conversion, ALongTextLeavesTheBufferLargeAndAShortOneStillComesBackAlone) {
    std::string longText(10000, 'k');
    EXPECT_EQ(ANSIToWide(longText), std::wstring(10000, L'k'));
    EXPECT_EQ(ANSIToWide("x"), L"x");
    EXPECT_EQ(WideToANSI(std::wstring(10000, L'k')), longText);
    EXPECT_EQ(WideToANSI(L"x"), "x");
}

// A length past every text converted before in this process, so that the scratch buffers must grow.
size_t LongerThanEverBefore() {
    static size_t length = 20000;
    return length += 1000;
}

// Texts that do not fit the scratch buffer, then ones that do, then refused ones: each comes back
// whole and alone, and the caller's last error is left as it was.
TEST(Conversion, TextsBeyondTheBufferGrowItAndKeepTheCallersLastError) {
    TestSupport::BoxRecorder boxes;
    size_t length = LongerThanEverBefore();
    std::string narrow(length, 'k');
    narrow.back() = 'z';
    std::wstring wide(length, L'k');
    wide.back() = L'z';
    ::SetLastError(1234);
    EXPECT_EQ(ANSIToWide(narrow), wide);
    EXPECT_EQ(::GetLastError(), 1234u);
    EXPECT_EQ(WideToANSI(wide), narrow);
    EXPECT_EQ(::GetLastError(), 1234u);
    // CP_UTF8: two bytes a unit, more than the buffer grown for the text above holds.
    std::wstring zhes(length / 2 + 1, L'\u0416');
    std::string utf8;
    for (size_t i = 0; i < zhes.size(); ++i) utf8 += "\xD0\x96";
    EXPECT_EQ(WideToANSI(zhes, 65001), utf8);
    EXPECT_EQ(::GetLastError(), 1234u);
    EXPECT_EQ(ANSIToWide(utf8, 65001), zhes);
    struct Case {
        std::string narrow;
        std::wstring wide;
    } fitting[] = {{"Kelvarn 2", L"Kelvarn 2"}, {std::string("ab\0cd", 5), L"ab"}, {"x", L"x"}};
    for (const Case& c : fitting) {
        SCOPED_TRACE(c.narrow);
        EXPECT_EQ(ANSIToWide(c.narrow), c.wide);
        EXPECT_EQ(WideToANSI(std::wstring(c.narrow.begin(), c.narrow.end())),
                  std::string(c.wide.begin(), c.wide.end()));
    }
    EXPECT_EQ(ANSIToWide("text", 12345), L"");
    EXPECT_EQ(WideToANSI(L"text", 12345), "");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The converted text ends at its first NUL, also where the source holds none: a stateful code
// page decodes other bytes to U+0000. Each row runs behind a padding longer than any text before,
// so that the buffer must grow, then alone, so that it fits the buffer.
TEST(Conversion, ANulTheConverterMakesEndsTheText) {
    const std::string padding(LongerThanEverBefore(), 'k');
    const std::wstring widePadding(padding.begin(), padding.end());
    struct Case {
        unsigned codePage;
        std::string narrow;
        std::wstring wide;
    } cases[] = {
        // code page, narrow text, wide text up to its first NUL
        {65000, "a+AAA-b", L"a"},                 // UTF-7: a, then U+0000 in base64, then b
        {65000, "+AGEAAABi-", L"a"},              // a, U+0000 and b in one base64 run
        {65000, "+AAA-", L""},                    // nothing before the NUL
        {65000, "a+AGE-b", L"aab"},               // no NUL: the whole text
        {1252, std::string("ab\0cd", 5), L"ab"},  // a NUL of the source
        {1252, "Kelvarn 2", L"Kelvarn 2"},
        {65001, "\xD0\x96", L"\u0416"},
    };
    for (const std::string& before : {padding, std::string()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "code page " << c.codePage << ", \"" << c.narrow
                                            << "\", padded " << !before.empty());
            std::wstring expected = (before.empty() ? L"" : widePadding) + c.wide;
            EXPECT_EQ(ANSIToWide(before + c.narrow, c.codePage), expected);
        }
    }
}

TEST(Conversion, AfterWarmUpOnlyTheResultStringIsAllocated) {
    std::string narrow(100, 'n');
    std::wstring wide(100, L'w');
    ANSIToWide(narrow);
    WideToANSI(wide);
    long long before = TestSupport::AllocationCount();
    std::wstring a = ANSIToWide(narrow);
    EXPECT_EQ(TestSupport::AllocationCount() - before, 1);
    before = TestSupport::AllocationCount();
    std::string b = WideToANSI(wide);
    EXPECT_EQ(TestSupport::AllocationCount() - before, 1);
}

}  // namespace
