// WildcardMatch against the usual rule ('*' any run, '?' one character, others themselves),
// computed by dynamic programming over the whole text and mask.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::string mask = Terminated(input.ConsumeRandomLengthString(64));
    std::string text = Terminated(input.ConsumeRemainingBytesAsString());
    Fuzz::EndOfBlock<char> textBlock(text, true), maskBlock(mask, true);
    bool matches = StrUtils::WildcardMatch(textBlock.Text(), maskBlock.Text());
    if (matches != ReferenceMatch(text, mask)) {
        std::fprintf(stderr, "\"%s\" ~ \"%s\": %d\n", text.c_str(), mask.c_str(), matches);
        std::abort();
    }
    return 0;
}
