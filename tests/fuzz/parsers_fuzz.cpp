// The number and boolean parsers with their text at the very end of an allocation and no NUL
// after it, against references written from their rules: a read past the count is reported.
#include <cmath>
#include <cstdio>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "Std/StrUtils.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(const std::string& text, const char* word) {
    if (text.size() != std::strlen(word)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (Lower(text[i]) != word[i]) return false;
    }
    return true;
}

// Counted: only the count's characters; to the NUL: the text before its first NUL.
bool ReferenceBool(const std::string& text, bool counted) {
    std::string word = counted ? text : std::string(text.c_str());
    if (word.empty() || word[0] == '\0') return false;
    if (!counted) return SameWord(word, "true") || SameWord(word, "yes") || SameWord(word, "1");
    // Counted: the text up to its first NUL compared over the count, as _strnicmp does.
    std::string upToNul(word.c_str());
    return (word.size() == 4 && SameWord(upToNul, "true")) ||
           (word.size() == 3 && SameWord(upToNul, "yes")) ||
           (word.size() == 1 && SameWord(upToNul, "1"));
}

int DigitOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return 99;
}

struct Parsed {
    bool ok;
    bool written;
    unsigned value;
};

// Wraps modulo 2^32; the decimal form keeps the sign of a partial value, the radix form not.
Parsed ReferenceInt(const std::string& text, unsigned radix, bool decimal) {
    size_t at = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        at = 1;
    }
    if (at >= text.size()) return {false, false, 0};
    unsigned value = 0;
    for (; at < text.size(); ++at) {
        auto digit = static_cast<unsigned>(DigitOf(text[at]));
        if (digit >= radix) {
            return {false, true, decimal && negative ? 0u - value : value};
        }
        value = value * radix + digit;
    }
    return {true, true, negative ? 0u - value : value};
}

bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    auto radix = input.ConsumeIntegralInRange<unsigned>(2, 36);
    std::string text = input.ConsumeRemainingBytesAsString();
    int length = static_cast<int>(text.size());
    Fuzz::EndOfBlock<char> block(text, false);
    const char* at = block.Text();

    FUZZ_CHECK(StrUtils::StringToBool(at, length) == ReferenceBool(text, true));
    Fuzz::EndOfBlock<char> terminated(text, true);
    FUZZ_CHECK(StrUtils::StringToBool(terminated.Text(), -1) == ReferenceBool(text, false));
    FUZZ_CHECK(!StrUtils::StringToBool(at + length, 0));

    for (bool decimal : {true, false}) {
        int value = 12345;
        bool ok = decimal ? StrUtils::StringToInt(at, length, &value)
                          : StrUtils::StringToInt(at, length, &value, static_cast<int>(radix));
        Parsed expected = ReferenceInt(text, decimal ? 10 : radix, decimal);
        FUZZ_CHECK(ok == expected.ok);
        FUZZ_CHECK(static_cast<unsigned>(value) == (expected.written ? expected.value : 12345u));
    }

    float value = 0;
    bool ok = StrUtils::StringToFloat(at, length, &value);
    std::string copy(text.c_str());  // _snscanf stops at a NUL within the count
    float expected = 0;
    bool expectedOk = length > 0 && std::sscanf(copy.c_str(), "%f", &expected) == 1;
    FUZZ_CHECK(ok == expectedOk);
    if (ok) FUZZ_CHECK(SameFloat(value, expected));
    return 0;
}
