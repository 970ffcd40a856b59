// Text editing, matching, numbers, booleans and the checksum.
#include "Std/StrUtils.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace StrUtils;

TEST(Trim, RemovesTheLongestRunOfSetCharactersFromEachEnd) {
    struct {
        const char* text;
        const char* set;
        const char* both;
        const char* left;
        const char* right;
    } cases[] = {
        // text       set    Trim     TrimLeft  TrimRight
        {"  a b  ", " ", "a b", "a b  ", "  a b"},
        {"   ", " ", "", "", ""},
        {"", " ", "", "", ""},
        {" x ", "", " x ", " x ", " x "},  // an empty set holds nothing
        {"x", "x", "", "", ""},
        {"-+a+-", "+-", "a", "a+-", "-+a"},
    };
    for (const auto& c : cases) {
        std::string both = c.text, left = c.text, right = c.text;
        Trim(both, c.set);
        TrimLeft(left, c.set);
        TrimRight(right, c.set);
        EXPECT_EQ(both, c.both) << '"' << c.text << '"';
        EXPECT_EQ(left, c.left) << '"' << c.text << '"';
        EXPECT_EQ(right, c.right) << '"' << c.text << '"';
        std::wstring wide(c.text, c.text + std::strlen(c.text));
        std::wstring wideSet(c.set, c.set + std::strlen(c.set));
        Trim(wide, wideSet.c_str());
        EXPECT_EQ(wide, std::wstring(c.both, c.both + std::strlen(c.both)));
    }
}

TEST(Trim, ASliceMovesItsFieldsOnly) {
    const char spaces[] = "  ";
    TextSlice slice = {spaces, 2};
    Trim(slice, " ");
    EXPECT_EQ(slice.text, nullptr);
    EXPECT_EQ(slice.length, 0);
    const char text[] = "x y";
    slice = {text, 2};  // "x "
    Trim(slice, " ");
    EXPECT_EQ(slice.text, text);
    EXPECT_EQ(slice.length, 1);
    slice = {text + 1, 2};  // " y"
    Trim(slice, " ");
    EXPECT_EQ(slice.text, text + 2);
    EXPECT_EQ(slice.length, 1);
}

// A negative length counts no characters: a set character in front still trims the slice to
// nothing, and the end is never scanned.
TEST(Trim, ASliceOfNegativeLengthStartingWithASetCharacterBecomesNothing) {
    const char text[] = " x ";
    TextSlice slice = {text, -1};
    Trim(slice, " ");
    EXPECT_EQ(slice.text, nullptr);
    EXPECT_EQ(slice.length, 0);
    slice = {text + 1, -2};  // "x " with a negative length
    Trim(slice, " ");
    EXPECT_EQ(slice.text, text + 1);
    EXPECT_EQ(slice.length, -2);
}

TEST(EditingAndCase, QuoteReplaceAllAndAsciiOnlyCaseFolding) {
    EXPECT_EQ(Quote(static_cast<const char*>(nullptr)), "\"\"");
    EXPECT_EQ(Quote(std::string("a\"b")), "\"a\"b\"");
    EXPECT_EQ(Quote(L"w"), L"\"w\"");

    struct {
        const char* text;
        const char* what;
        const char* with;
        const char* result;
    } replacements[] = {
        {"aa", "a", "aa", "aaaa"}, {"abcab", "ab", "", "c"},    {"", "a", "b", ""},
        {"abc", "", "x", "abc"},   {"xyx", "x", "yx", "yxyyx"},
    };
    for (const auto& r : replacements) {
        std::string text = r.text;
        ReplaceAll(text, r.what, r.with);
        EXPECT_EQ(text, r.result) << r.text << " " << r.what << " " << r.with;
    }

    std::string narrow = "abc XYZ \xE4\xC4\x80\xFF";
    ToUpper(narrow);
    EXPECT_EQ(narrow, "ABC XYZ \xE4\xC4\x80\xFF");
    ToLower(narrow);
    EXPECT_EQ(narrow, "abc xyz \xE4\xC4\x80\xFF");
    std::wstring wide = L"ab\u0430\u0411\u00E4\u0161";  // Cyrillic, Latin-1 and Latin-A letters
    ToUpper(wide);
    EXPECT_EQ(wide, L"AB\u0430\u0411\u00E4\u0161");
    ToLower(wide);
    EXPECT_EQ(wide, L"ab\u0430\u0411\u00E4\u0161");
}

TEST(Find, CaseSensitiveOrFoldingAsciiLetters) {
    EXPECT_EQ(Find("hello", 5, "LO", false), 3);
    EXPECT_EQ(Find("hello", 5, "LO", true), -1);
    EXPECT_EQ(Find("hello", "lo", true), 3);
    EXPECT_EQ(Find(std::string("say HELLO"), "hello", false), 4);
    EXPECT_EQ(Find("hello", 5, "", false), -1);
    EXPECT_EQ(Find("hello", 5, "", true), -1);
    EXPECT_EQ(Find(nullptr, 0, "a", true), -1);
    EXPECT_EQ(Find("ab", 1, "ab", false), -1) << "only textLength characters are searched";
}

// The usual rule, written the plain recursive way.
bool ReferenceMatch(const char* text, const char* mask) {
    if (*mask == '\0') return *text == '\0';
    if (*mask == '*')
        return ReferenceMatch(text, mask + 1) || (*text && ReferenceMatch(text + 1, mask));
    if (*text == '\0') return false;
    return (*mask == '?' || *mask == *text) && ReferenceMatch(text + 1, mask + 1);
}

TEST(WildcardMatch, FollowsTheUsualRuleForEveryMask) {
    struct {
        const char* text;
        const char* mask;
        bool matches;
    } cases[] = {
        {"a.txt", "*.txt", true},
        {"a.txt.bak", "*.txt", false},
        {"README", "*.*", false},
        {"", "", true},
        {"a", "", false},
        {"", "*", true},
        {"a", "A", false},
        {"aXXbYc", "a*b?c", true},
        // A '?' before any '*' matches one character, never a restart further on.
        {"ab", "?", false},
        {"abcb", "?b", false},
        {"xabc", "?bc", false},
        {"abxabc", "a?c", false},
        {"abc", "a?c", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WildcardMatch(c.text, c.mask), c.matches) << c.text << " ~ " << c.mask;
        std::wstring text(c.text, c.text + std::strlen(c.text)),
            mask(c.mask, c.mask + std::strlen(c.mask));
        EXPECT_EQ(WildcardMatch(text.c_str(), mask.c_str()), c.matches)
            << c.text << " ~ " << c.mask << " (wide)";
    }
    // The wide form takes a character outside every code page as one character.
    EXPECT_TRUE(WildcardMatch(L"\u0100b.txt", L"?b.txt"));
    EXPECT_FALSE(WildcardMatch(L"\u0100b.txt", L"Ab.txt"));
    EXPECT_TRUE(WildcardMatch(static_cast<const wchar_t*>(nullptr), L"*"));

    std::mt19937 random(2);
    auto word = [&](const char* alphabet, unsigned maxLength) {
        std::string text(random() % (maxLength + 1), ' ');
        for (char& ch : text) ch = alphabet[random() % std::strlen(alphabet)];
        return text;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string name = word("ab.", 8), mask = word("ab.*?", 6);
        ASSERT_EQ(WildcardMatch(name.c_str(), mask.c_str()),
                  ReferenceMatch(name.c_str(), mask.c_str()))
            << '"' << name << "\" ~ \"" << mask << '"';
    }
}

// On a mismatch the matcher takes back only the last '*', so its work grows with the text: ten
// times the text takes about ten times as long (a matcher that retried every '*' would take a
// hundred times, the plain recursion far longer). A ratio, so that a slow machine does not fail.
TEST(WildcardMatch, TakesTimeInProportionToTheText) {
    const char* mask = "*a*a*a*a*a*a*a*a*b";
    auto fastest = [mask](const std::string& text) {
        auto best = std::chrono::steady_clock::duration::max();
        for (int round = 0; round < 7; ++round) {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 50; ++i) EXPECT_FALSE(WildcardMatch(text.c_str(), mask));
            best = std::min(best, std::chrono::steady_clock::now() - start);
        }
        return std::chrono::duration<double>(best).count();
    };
    double shortText = fastest(std::string(1000, 'a'));
    double longText = fastest(std::string(10000, 'a'));
    EXPECT_LT(longText / shortText, 30.0) << shortText << " s for 1,000, " << longText << " s";
}

TEST(Numbers, IntegersPrintAsSigned32BitDecimals) {
    EXPECT_EQ(IntToString(-42), "-42");
    EXPECT_EQ(IntToString(0), "0");
    EXPECT_EQ(IntToString(static_cast<int>(0x80000000u)), "-2147483648");
    EXPECT_EQ(IntToString(2147483647L), "2147483647");
    EXPECT_EQ(IntToString(0xFFFFFFFFu), "-1");
    EXPECT_EQ(IntToWString(-2147483647 - 1), L"-2147483648");
    EXPECT_EQ(IntToWString(-7L), L"-7");
    EXPECT_EQ(IntToWString(5u), L"5");
}

TEST(Numbers, FloatsPrintWithEightDecimalsWithinTheirBuffer) {
    EXPECT_EQ(FloatToString(1.5f), "1.50000000");
    EXPECT_EQ(FloatToString(0.1f), "0.10000000");
    EXPECT_EQ(FloatToString(-2.0f), "-2.00000000");
    // Texts longer than 31 characters come back whole, never written past a buffer.
    std::string largest = FloatToString(-3.4028235e38f);
    EXPECT_EQ(largest.substr(0, 5), "-3402");
    EXPECT_EQ(largest.size(), 49u);
    EXPECT_FALSE(FloatToString(std::numeric_limits<float>::infinity()).empty());
    EXPECT_FALSE(FloatToString(std::numeric_limits<float>::quiet_NaN()).empty());
}

TEST(Numbers, FloatsPrintWithAGivenPrecisionAndInWideText) {
    EXPECT_EQ(FloatToString(1.5f, 2), "1.50");
    EXPECT_EQ(FloatToString(2.0f, 0), "2");
    EXPECT_EQ(StrUtils::FloatToWString(1.5f), L"1.50000000");
}

TEST(Booleans, WordsAndLengths) {
    EXPECT_EQ(BoolToString(true), "true");
    EXPECT_EQ(BoolToString(false), "false");
    EXPECT_EQ(BoolToWString(true), L"true");
    EXPECT_EQ(BoolToWString(false), L"false");
    struct {
        const char* text;
        int length;
        bool result;
    } cases[] = {
        {"YES", -1, true},  {"yes", 3, true}, {"TRUEX", 4, true},   {"1", 1, true},
        {"True", -1, true}, {"1", -1, true},  {"yes", 2, false},    {"true", 5, false},
        {"on", -1, false},  {"0", -1, false}, {nullptr, -1, false}, {nullptr, 4, false},
        {"true", 0, false}, {"", -1, false},  {"yesx", -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringToBool(c.text, c.length), c.result)
            << (c.text ? c.text : "(null)") << " " << c.length;
    }
}

TEST(Numbers, ParsersStopAtTheirLengthAndLeaveTheirPartialValues) {
    struct {
        const char* text;
        int length;
        bool decimalResult;
        int decimalValue;
        bool radixResult;
        int radixValue;
    } cases[] = {
        // text    len  decimal        radix 10
        {"-12", 3, true, -12, true, -12},     {"+7", 2, true, 7, true, 7},
        {"12a", 3, false, 12, false, 12},     {"-12a", 4, false, -12, false, 12},
        {"-", 1, false, 99, false, 99},  // nothing after the sign: the value is untouched
        {"", 0, false, 99, false, 99},        {"123", 2, true, 12, true, 12},
        {"4294967297", 10, true, 1, true, 1},  // wraps modulo 2^32
        {" 1", 2, false, 0, false, 0},
    };
    for (const auto& c : cases) {
        int decimal = 99, radix = 99;
        EXPECT_EQ(StringToInt(c.text, c.length, &decimal), c.decimalResult) << c.text;
        EXPECT_EQ(decimal, c.decimalValue) << c.text;
        EXPECT_EQ(StringToInt(c.text, c.length, &radix, 10), c.radixResult) << c.text;
        EXPECT_EQ(radix, c.radixValue) << c.text;
    }
    int value = 0;
    EXPECT_TRUE(StringToInt("ff", 2, &value, 16));
    EXPECT_EQ(value, 255);
    EXPECT_FALSE(StringToInt("1G", 2, &value, 16));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(StringToInt(nullptr, 2, &value, 16));
    EXPECT_TRUE(StringToInt("-Zz", 3, &value, 36));
    EXPECT_EQ(value, -(35 * 36 + 35));
}

TEST(Numbers, StringToFloatReadsOneValueFromAtMostLengthCharacters) {
    float value = 0;
    EXPECT_TRUE(StringToFloat(" 2.5x", 5, &value));
    EXPECT_FLOAT_EQ(value, 2.5f);
    EXPECT_TRUE(StringToFloat("1.2345", 3, &value));
    EXPECT_FLOAT_EQ(value, 1.2f);
    EXPECT_FALSE(StringToFloat("abc", 3, &value));
    EXPECT_FALSE(StringToFloat("1.5", 0, &value));
    EXPECT_FALSE(StringToFloat(nullptr, 3, &value));
    const char unterminated[3] = {'7', '.', '5'};
    EXPECT_TRUE(StringToFloat(unterminated, 3, &value));
    EXPECT_FLOAT_EQ(value, 7.5f);
}

// Each text is copied to the very end of an allocation of its length, with no NUL after it, so
// that a native AddressSanitizer build reports any read past the count.
TEST(Numbers, ParsersReadNoFurtherThanTheirCount) {
    struct {
        const char* text;
        int length;
        bool boolean;
        bool decimal;
        bool radix16;
        int floating;  // -1: as the same text read to its NUL (runtimes differ on a bare "e")
    } cases[] = {
        // text      len  bool   int    radix 16  float
        {"", 0, false, false, false, 0},
        {"1", 1, true, true, true, 1},
        {"-", 1, false, false, false, 0},
        {"yes", 3, true, false, false, 0},
        {"TRUE", 4, true, false, false, 0},
        {"-12", 3, false, true, true, 1},
        {"ff", 2, false, false, true, 0},
        {"2.5e", 4, false, false, false, -1},
        {"1234567890123456789012345678901234567890123456789012345678901234567", 67, false, true,
         true, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto length = static_cast<size_t>(c.length);
        // One byte before the text, so that even an empty text ends where its allocation ends.
        std::vector<char> block(length + 1);
        char* text = block.data() + 1;
        std::memcpy(text, c.text, length);
        int value = 0;
        float number = 0;
        EXPECT_EQ(StringToBool(text, c.length), c.boolean) << i;
        EXPECT_EQ(StringToInt(text, c.length, &value), c.decimal) << i;
        EXPECT_EQ(StringToInt(text, c.length, &value, 16), c.radix16) << i;
        float terminated = 0;
        bool floating = c.floating < 0 ? StringToFloat(c.text, -1, &terminated) : c.floating == 1;
        EXPECT_EQ(StringToFloat(text, c.length, &number), floating) << i;
    }
}

TEST(Checksum32, AddsTheTableEntryWithoutFinalInversion) {
    EXPECT_EQ(Checksum32("abc", 3), 0xCF418044u);
    EXPECT_EQ(Checksum32(std::string("abc")), 0xCF418044u);
    EXPECT_EQ(Checksum32(std::string("a\0c", 3)), Checksum32("a\0c", 3));
    EXPECT_EQ(Checksum32("\x01", 1), 0x77073096u);
    EXPECT_EQ(Checksum32("\xFF", 1), 0x2D02EF8Du);
    EXPECT_EQ(Checksum32("", 0), 0u);
    EXPECT_EQ(Checksum32(nullptr, 5), 0u);
    EXPECT_EQ(Checksum32("abc", -1), 0u);
    EXPECT_EQ(Checksum32(std::string()), 0u);
}

// The rule for a size_t count where the interface has an int: counts past INT_MAX (text a 64-bit
// build can hold) have no int, and the operations refuse such text instead of wrapping its length.
TEST(IntLength, CountsPastIntMaxHaveNoIntLength) {
    constexpr size_t kIntMax = static_cast<size_t>(std::numeric_limits<int>::max());
    struct {
        size_t count;
        int length;
    } cases[] = {
        // count                                        length
        {0, 0},
        {1, 1},
        {kIntMax, std::numeric_limits<int>::max()},
        {kIntMax + 1, -1},
        {2 * kIntMax + 1, -1},
        {size_t(1) << (sizeof(size_t) * 8 - 1), -1},  // a plain cast gives 0 (64-bit), INT_MIN
        {std::numeric_limits<size_t>::max(), -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(IntLength(cases[i].count), cases[i].length) << "case " << i;
    }
    static_assert(IntLength(5) == 5, "usable in constant expressions");
}

TEST(EmptyString, IsOneSharedEmptyString) {
    EXPECT_TRUE(EmptyString().empty());
    EXPECT_EQ(&EmptyString(), &EmptyString());
}

}  // namespace
