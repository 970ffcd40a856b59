// Trimming, replacing, finding, quoting and the case operations against plain reference
// versions written from their rules; slices and counted texts end where their allocation ends.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "Std/StrUtils.h"

namespace {

// Feeds arbitrary bytes to the StrUtils text functions and compares each result with a plain
// reference version. LLVMFuzzerTestOneInput splits the input into a trim set, a search pattern, a
// replacement, a length and the text, then runs the narrow and wide checks on them in turn.
// Trimming, case changes and replacing see the text with its embedded NULs, while the Find checks
// first cut text and pattern at their first NUL. The slice and Find checks read from EndOfBlock
// copies instead of the strings themselves.
template <typename Char>
bool InSet(Char c, const std::basic_string<Char>& set) {
    return c != Char(0) && set.find(c) != std::basic_string<Char>::npos;
}

template <typename Char>
std::basic_string<Char> ReferenceTrim(std::basic_string<Char> text,
                                      const std::basic_string<Char>& set, bool left, bool right) {
    // When every character is in the set, begin reaches end, the right-hand loop does nothing and
    // substr gives an empty string. With set " ", the text "  a " gives begin 2 and end 3, so "a".
    size_t begin = 0, end = text.size();
    while (left && begin < end && InSet(text[begin], set)) ++begin;
    while (right && end > begin && InSet(text[end - 1], set)) --end;
    return text.substr(begin, end - begin);
}

template <typename Char>
void CheckTrims(const std::basic_string<Char>& text, const std::basic_string<Char>& set) {
    using String = std::basic_string<Char>;
    // The trims edit their argument in place, so each one needs its own copy of the text.
    String both = text, left = text, right = text;
    StrUtils::Trim(both, set.c_str());
    StrUtils::TrimLeft(left, set.c_str());
    StrUtils::TrimRight(right, set.c_str());
    FUZZ_CHECK(both == ReferenceTrim(text, set, true, true));
    FUZZ_CHECK(left == ReferenceTrim(text, set, true, false));
    FUZZ_CHECK(right == ReferenceTrim(text, set, false, true));
}

template <typename Char>
void CheckCase(const std::basic_string<Char>& text) {
    std::basic_string<Char> upper = text, lower = text;
    StrUtils::ToUpper(upper);
    StrUtils::ToLower(lower);
    FUZZ_CHECK(upper.size() == text.size() && lower.size() == text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        Char c = text[i];
        // Only the 26 ASCII letters may change; bytes from 0x80 up and other wide letters must
        // come back as they were, whatever the locale.
        bool small = c >= Char('a') && c <= Char('z'), capital = c >= Char('A') && c <= Char('Z');
        FUZZ_CHECK(upper[i] == (small ? Char(c - 'a' + 'A') : c));
        FUZZ_CHECK(lower[i] == (capital ? Char(c - 'A' + 'a') : c));
    }
}

std::string ReferenceReplace(const std::string& text, const std::string& what,
                             const std::string& with) {
    // An empty pattern would be found at from without moving it on, and the loop below would never
    // end.
    if (what.empty()) return text;
    std::string out;
    size_t from = 0;
    // The search goes on behind the match, so matches do not overlap and replacements are not
    // searched again: "aaa" with "aa" replaced by "b" gives "ba".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
        out.append(text, from, at - from).append(with);
        from = at + what.size();
    }
    return out.append(text, from, std::string::npos);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first position of pattern in the first length characters, or -1; texts end at a NUL.
int ReferenceFind(const std::string& text, size_t length, const std::string& pattern,
                  bool caseSensitive) {
    if (text.empty() || pattern.empty()) return -1;
    if (caseSensitive) {
        size_t at = text.find(pattern);
        return at == std::string::npos ? -1 : static_cast<int>(at);
    }
    // Adding the pattern's size before comparing avoids an unsigned underflow when the pattern is
    // longer than length; the loop then does not run.
    for (size_t i = 0; i + pattern.size() <= length; ++i) {
        size_t j = 0;
        while (j < pattern.size() && Lower(text[i + j]) == Lower(pattern[j])) ++j;
        if (j == pattern.size()) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The set is cut at its first NUL because the trims take it as a C string; what and with keep
    // their NULs for ReplaceAll.
    std::string set(input.ConsumeRandomLengthString(8).c_str());
    std::string what = input.ConsumeRandomLengthString(8);
    std::string with = input.ConsumeRandomLengthString(8);
    auto cut = input.ConsumeIntegral<uint16_t>();
    std::string text = input.ConsumeRemainingBytesAsString();

    CheckTrims(text, set);
    std::wstring wideText = Fuzz::WideOf(text), wideSet(Fuzz::WideOf(set + set).c_str());
    CheckTrims(wideText, wideSet);
    CheckCase(text);
    CheckCase(wideText);

    // A slice of the text's first characters, ending where its allocation ends.
    Fuzz::EndOfBlock<char> block(text, false);
    StrUtils::TextSlice slice = {block.Text(), static_cast<int>(text.size())};
    StrUtils::Trim(slice, set.c_str());
    std::string trimmed = ReferenceTrim(text, set, true, true);
    if (trimmed.empty()) {
        // A slice trimmed to nothing must have a null pointer as well as length 0; if the text was
        // empty from the start, its pointer is left open.
        FUZZ_CHECK(slice.length == 0 && (text.empty() || slice.text == nullptr));
    } else {
        FUZZ_CHECK(std::string(slice.text, static_cast<size_t>(slice.length)) == trimmed);
    }

    std::string replaced = text;
    StrUtils::ReplaceAll(replaced, what, with);
    FUZZ_CHECK(replaced == ReferenceReplace(text, what, with));

    std::string quoted = "\"" + text + "\"";
    FUZZ_CHECK(StrUtils::Quote(text) == quoted);
    FUZZ_CHECK(StrUtils::Quote(std::string(text.c_str())) == StrUtils::Quote(text.c_str()));
    FUZZ_CHECK(StrUtils::Quote(wideText) == L"\"" + wideText + L"\"");

    // Find reads NUL-terminated text: the texts end at their first NUL, then at their block.
    std::string terminated(text.c_str()), pattern(what.c_str());
    Fuzz::EndOfBlock<char> textBlock(terminated, true), patternBlock(pattern, true);
    // The remainder runs from 0 to the full size inclusive: with 5 characters, a cut of 13 gives
    // 13 % 6 = 1.
    size_t length = terminated.empty() ? 0 : cut % (terminated.size() + 1);
    for (bool caseSensitive : {true, false}) {
        int expected = ReferenceFind(terminated, terminated.size(), pattern, caseSensitive);
        FUZZ_CHECK(StrUtils::Find(terminated, patternBlock.Text(), caseSensitive) == expected);
        FUZZ_CHECK(StrUtils::Find(textBlock.Text(), patternBlock.Text(), caseSensitive) ==
                   expected);
        FUZZ_CHECK(StrUtils::Find(textBlock.Text(), static_cast<int>(length), patternBlock.Text(),
                                  caseSensitive) ==
                   ReferenceFind(terminated, length, pattern, caseSensitive));
    }
    return 0;
}
