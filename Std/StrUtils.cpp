// The pure text operations: no platform headers, so that they build and can be fuzzed anywhere.
#include "Std/StrUtils.h"

#include <array>
#include <cstring>

#include "Std/internal/AsciiCase.h"
#include "Std/internal/RuntimeText.h"
#include "Std/internal/SharedStrings.h"

namespace StrUtils {
namespace {

template <typename Char>
bool InSet(Char c, const Char* set) {
    if (c == Char(0) || !set) return false;
    for (; *set; ++set) {
        if (*set == c) return true;
    }
    return false;
}

template <typename Char>
size_t LeadingInSet(const std::basic_string<Char>& text, const Char* set) {
    size_t left = 0;
    while (left < text.size() && InSet(text[left], set)) ++left;  // also stops at a NUL
    return left;
}

template <typename Char>
void TrimBoth(std::basic_string<Char>& text, const Char* set) {
    if (text.empty()) return;
    size_t left = LeadingInSet(text, set);
    size_t right = text.size() - 1;
    while (right > 0 && InSet(text[right], set)) --right;
    if (left > right) {
        text.clear();
    } else {
        text = text.substr(left, right - left + 1);
    }
}

template <typename Char>
void TrimStart(std::basic_string<Char>& text, const Char* set) {
    size_t left = LeadingInSet(text, set);
    if (left > 0) text.erase(0, left);
}

template <typename Char>
void TrimEnd(std::basic_string<Char>& text, const Char* set) {
    size_t end = text.size();
    while (end > 0 && InSet(text[end - 1], set)) --end;
    text.resize(end);
}

template <typename Char>
void FoldCase(std::basic_string<Char>& text, Char (*fold)(Char)) {
    for (Char& c : text) c = fold(c);
}

bool EqualIgnoringAsciiCase(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (internal::LowerAscii(a[i]) != internal::LowerAscii(b[i])) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

template <typename Char, typename Value>
std::basic_string<Char> SignedDecimal(Value value) {
    Char digits[20];
    int count = 0;
    unsigned int magnitude =
        value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    do {
        digits[count++] = Char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    std::basic_string<Char> text;
    if (value < 0) text += Char('-');
    while (count > 0) text += digits[--count];
    return text;
}

constexpr std::array<unsigned int, 256> MakeChecksumTable() {
    std::array<unsigned int, 256> table{};
    for (unsigned int i = 0; i < 256; ++i) {
        unsigned int c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<unsigned int, 256> kChecksumTable = MakeChecksumTable();
static_assert(kChecksumTable[1] == 0x77073096u && kChecksumTable[255] == 0x2D02EF8Du);

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

// The sign of a number text; moves past it. False when no character is left after it.
bool TakeSign(const char*& text, int& length, int& sign) {
    sign = 1;
    if (length >= 1 && (*text == '-' || *text == '+')) {
        sign = *text == '-' ? -1 : 1;
        ++text;
        --length;
    }
    return length >= 1;
}

// Overflow wraps modulo 2^32, as the unsigned arithmetic does.
int Signed(unsigned int value, int sign) { return static_cast<int>(sign < 0 ? 0u - value : value); }

}  // namespace

const std::string& internal::OwnEmptyString() {
    static const std::string empty;
    return empty;
}

const std::string& EmptyString() { return internal::ProcessStrings().emptyString(); }

void Trim(std::string& text, const char* set) { TrimBoth(text, set); }
void Trim(std::wstring& text, const wchar_t* set) { TrimBoth(text, set); }
void TrimLeft(std::string& text, const char* set) { TrimStart(text, set); }
void TrimLeft(std::wstring& text, const wchar_t* set) { TrimStart(text, set); }
void TrimRight(std::string& text, const char* set) { TrimEnd(text, set); }
void TrimRight(std::wstring& text, const wchar_t* set) { TrimEnd(text, set); }

// A negative length counts no characters: a set character in front trims the slice to nothing.
void Trim(TextSlice& slice, const char* set) {
    if (slice.length == 0) return;
    while (InSet(*slice.text, set)) {
        if (slice.length > 1) {
            ++slice.text;
            --slice.length;
        } else {
            slice.text = nullptr;
            slice.length = 0;
            return;
        }
    }
    while (slice.length > 0 && InSet(slice.text[slice.length - 1], set)) --slice.length;
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }
std::string Quote(const char* text) { return Quote(std::string(text ? text : "")); }
std::wstring Quote(const std::wstring& text) { return L"\"" + text + L"\""; }
std::wstring Quote(const wchar_t* text) { return Quote(std::wstring(text ? text : L"")); }

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (text.empty() || what.empty()) return;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

void ToUpper(std::string& text) { FoldCase(text, &internal::UpperAscii<char>); }
void ToUpper(std::wstring& text) { FoldCase(text, &internal::UpperAscii<wchar_t>); }
void ToLower(std::string& text) { FoldCase(text, &internal::LowerAscii<char>); }
void ToLower(std::wstring& text) { FoldCase(text, &internal::LowerAscii<wchar_t>); }

int Find(const char* text, int textLength, const char* pattern, bool caseSensitive) {
    if (!text || !*text || !pattern || !*pattern) return -1;
    if (caseSensitive) {
        const char* found = std::strstr(text, pattern);
        return found ? IntLength(static_cast<size_t>(found - text)) : -1;
    }
    int patternLength = IntLength(std::strlen(pattern));
    if (patternLength < 0) return -1;
    for (int i = 0; i <= textLength - patternLength; ++i) {
        if (EqualIgnoringAsciiCase(text + i, pattern, static_cast<size_t>(patternLength))) return i;
    }
    return -1;
}
int Find(const std::string& text, const char* pattern, bool caseSensitive) {
    int length = IntLength(text.size());
    return length < 0 ? -1 : Find(text.c_str(), length, pattern, caseSensitive);
}
int Find(const char* text, const char* pattern, bool caseSensitive) {
    int length = text ? IntLength(std::strlen(text)) : 0;
    return length < 0 ? -1 : Find(text, length, pattern, caseSensitive);
}

namespace {

template <typename Char>
bool MatchWildcards(const Char* text, const Char* mask) {
    // On a mismatch, the last '*' seen takes one more text character and matching resumes after
    // it; with no '*' seen yet there is nothing to retry.
    const Char* starMask = nullptr;
    const Char* starText = nullptr;
    while (*text) {
        if (*mask == '*') {
            while (*mask == '*') ++mask;
            if (!*mask) return true;
            starMask = mask;
            starText = text;
        } else if (*mask == '?' || (*mask && *mask == *text)) {
            ++mask;
            ++text;
        } else if (starMask) {
            mask = starMask;
            text = ++starText;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return !*mask;
}

}  // namespace

bool WildcardMatch(const char* text, const char* mask) {
    return MatchWildcards(text ? text : "", mask ? mask : "");
}
bool WildcardMatch(const wchar_t* text, const wchar_t* mask) {
    return MatchWildcards(text ? text : L"", mask ? mask : L"");
}

std::string IntToString(int value) { return SignedDecimal<char>(value); }
std::string IntToString(unsigned int value) { return SignedDecimal<char>(static_cast<int>(value)); }
std::string IntToString(long value) { return SignedDecimal<char>(value); }
std::wstring IntToWString(int value) { return SignedDecimal<wchar_t>(value); }
std::wstring IntToWString(unsigned int value) {
    return SignedDecimal<wchar_t>(static_cast<int>(value));
}
std::wstring IntToWString(long value) { return SignedDecimal<wchar_t>(value); }

std::string FloatToString(float value) {
    // Large enough for every float ("%.8f" of -FLT_MAX has 49 characters) and for the runtime's
    // infinity and NaN texts.
    char text[64];
    Runtime::Sprintf(text, "%.8f", static_cast<double>(value));
    return text;
}
std::string FloatToString(float value, int precision) {
    return Format("%.*f", precision, static_cast<double>(value));
}
// The text is ASCII, which every ANSI code page widens unit by unit.
std::wstring FloatToWString(float value) {
    std::string text = FloatToString(value);
    return std::wstring(text.begin(), text.end());
}

std::string BoolToString(bool value) { return value ? "true" : "false"; }
std::wstring BoolToWString(bool value) { return value ? L"true" : L"false"; }

bool StringToBool(const char* text, int length) {
    if (!text || length == 0 || !*text) return false;  // a count of 0 reads nothing
    if (length < 0) {
        for (const char* word : {"true", "yes", "1"}) {
            if (std::strlen(text) == std::strlen(word) &&
                EqualIgnoringAsciiCase(text, word, std::strlen(word))) {
                return true;
            }
        }
        return false;
    }
    switch (length) {
        case 4:
            return EqualIgnoringAsciiCase(text, "true", 4);
        case 3:
            return EqualIgnoringAsciiCase(text, "yes", 3);
        case 1:
            return EqualIgnoringAsciiCase(text, "1", 1);
        default:
            return false;
    }
}

bool StringToInt(const char* text, int length, int* value) {
    int sign = 1;
    if (!text || !TakeSign(text, length, sign)) return false;
    unsigned int number = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            *value = Signed(number, sign);
            return false;
        }
        number = number * 10u + static_cast<unsigned int>(text[i] - '0');
    }
    *value = Signed(number, sign);
    return true;
}

bool StringToInt(const char* text, int length, int* value, int radix) {
    int sign = 1;
    if (!text || !TakeSign(text, length, sign)) return false;
    unsigned int number = 0;
    *value = 0;
    for (int i = 0; i < length; ++i) {
        int digit = DigitValue(text[i]);
        if (digit < 0 || digit >= radix) {
            *value = static_cast<int>(number);
            return false;
        }
        number = number * static_cast<unsigned int>(radix) + static_cast<unsigned int>(digit);
    }
    *value = Signed(number, sign);
    return true;
}

bool StringToFloat(const char* text, int length, float* value) {
    if (length == 0 || !text) return false;
    // The scan ends at the first NUL within length; a negative length reads to the NUL.
    size_t count = 0;
    if (length < 0) {
        count = std::strlen(text);
    } else {
        const void* nul = std::memchr(text, '\0', static_cast<size_t>(length));  // stays in range
        count = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text)
                    : static_cast<size_t>(length);
    }
    return Runtime::Snscanf(text, count, "%f", value) == 1;
}

unsigned int Checksum32(const void* data, int length) {
    if (!data || length <= 0) return 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    unsigned int c = 0;
    for (int i = 0; i < length; ++i) c = (c >> 8) + kChecksumTable[(bytes[i] ^ c) & 0xFF];
    return c;
}
unsigned int Checksum32(const std::string& text) {
    return Checksum32(text.data(), IntLength(text.size()));  // 0 for text past INT_MAX
}

}  // namespace StrUtils
