// WildcardMatch, both widths, against the usual rule ('*' any run, '?' one character, others
// themselves), computed by dynamic programming over the whole text and mask.
#include <cstdio>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "Std/StrUtils.h"

namespace {

bool ReferenceMatch(const std::string& text, const std::string& mask) {
    // matches[j]: the text read so far matches the first j mask characters.
    std::vector<char> matches(mask.size() + 1, 0), next(mask.size() + 1, 0);
    matches[0] = 1;
    for (size_t j = 1; j <= mask.size() && mask[j - 1] == '*'; ++j) matches[j] = 1;
    for (char c : text) {
        next[0] = 0;
        for (size_t j = 1; j <= mask.size(); ++j) {
            char m = mask[j - 1];
            next[j] =
                m == '*' ? (next[j - 1] || matches[j]) : ((m == '?' || m == c) && matches[j - 1]);
        }
        matches.swap(next);
    }
    return matches[mask.size()] != 0;
}

// Up to the first NUL, as the matcher reads it.
std::string Terminated(const std::string& text) { return std::string(text.c_str()); }

// Each byte becomes a wide character of its own: ASCII as itself (so '*' and '?' keep their
// meaning), the others far above the narrow range. The rule gives the same answer.
std::wstring SpreadAboveNarrow(const std::string& text) {
    std::wstring wide;
    for (char c : text) {
        unsigned unit = static_cast<unsigned char>(c);
        wide += static_cast<wchar_t>(unit < 0x80 ? unit : unit * 0x101);
    }
    return wide;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::string mask = Terminated(input.ConsumeRandomLengthString(64));
    std::string text = Terminated(input.ConsumeRemainingBytesAsString());
    Fuzz::EndOfBlock<char> textBlock(text, true), maskBlock(mask, true);
    bool matches = StrUtils::WildcardMatch(textBlock.Text(), maskBlock.Text());
    std::wstring wideText = SpreadAboveNarrow(text), wideMask = SpreadAboveNarrow(mask);
    Fuzz::EndOfBlock<wchar_t> wideTextBlock(wideText, true), wideMaskBlock(wideMask, true);
    bool wideMatches = StrUtils::WildcardMatch(wideTextBlock.Text(), wideMaskBlock.Text());
    bool expected = ReferenceMatch(text, mask);
    if (matches != expected || wideMatches != expected) {
        std::fprintf(stderr, "\"%s\" ~ \"%s\": %d narrow, %d wide\n", text.c_str(), mask.c_str(),
                     matches, wideMatches);
        std::abort();
    }
    return 0;
}
