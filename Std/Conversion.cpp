// Code-page conversion through the platform's converters, with one scratch buffer per direction.
#include "Std/Conversion.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Std/Platform.h"

#include "Std/StrUtils.h"
#include "Std/internal/SharedStrings.h"
#include "logmanager/Assert.h"

namespace StrUtils {
namespace {

// Grows to exactly count + 1 when smaller, never shrinks; the text ends at position count.
template <typename Char>
Char* Scratch(std::vector<Char>& buffer, int count) {
    size_t needed = static_cast<size_t>(count) + 1;
    if (buffer.size() < needed) buffer.resize(needed, Char(0));
    buffer[count] = Char(0);
    return buffer.data();
}

// Converts straight into the scratch buffer when the text fits with its NUL after it, which is the
// rule once the buffer has grown: the length query is needed only to grow it. convert(destination,
// room) is the converter's call. Returns the count converted, the text ending there; a refused
// conversion leaves the converter's last error as a length query would.
template <typename Char, typename Convert>
int ConvertFitting(std::vector<Char>& buffer, Convert convert) {
    if (buffer.size() < 2) return -1;
    DWORD lastError = ::GetLastError();
    int room = static_cast<int>(std::min<size_t>(buffer.size() - 1, INT_MAX));
    int convertedCount = convert(buffer.data(), room);
    if (convertedCount > 0) {
        buffer[static_cast<size_t>(convertedCount)] = Char(0);
        return convertedCount;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 0;
    ::SetLastError(lastError);
    return -1;
}

// Whether count units hold a NUL, eight machine words at a time with one branch for them: the
// conversions cost little more than a unit-by-unit search of their text, and under Wine the
// runtime's own searches more.
template <typename Char>
bool HasNul(const Char* units, size_t count) {
    constexpr size_t kUnitBits = 8 * sizeof(Char);
    constexpr size_t kOnes = SIZE_MAX / ((size_t(1) << kUnitBits) - 1);  // 1 in every unit
    constexpr size_t kHighs = kOnes << (kUnitBits - 1);                  // each unit's top bit
    // Non-zero in some unit's top bit exactly when some unit of the word is 0.
    auto zeroUnit = [](size_t word) { return (word - kOnes) & ~word; };
    constexpr size_t kWords = 8;
    constexpr size_t kBlock = kWords * sizeof(size_t) / sizeof(Char);
    size_t at = 0;
    for (; at + kBlock <= count; at += kBlock) {
        size_t words[kWords];
        std::memcpy(words, units + at, sizeof(words));
        size_t zeros = 0;
        for (size_t word : words) zeros |= zeroUnit(word);
        if (zeros & kHighs) return true;
    }
    for (; at < count; ++at) {
        if (units[at] == Char(0)) return true;
    }
    return false;
}

// The scratch text up to its first NUL, which is at position count at the latest. The converted
// text is searched, not its source: a stateful code page (UTF-7) decodes bytes other than NUL to
// U+0000.
template <typename Char>
std::basic_string<Char> TextOf(const Char* scratch, int count) {
    const Char* end = scratch + count;
    bool holdsNul = HasNul(scratch, static_cast<size_t>(count));
    return std::basic_string<Char>(scratch, holdsNul ? std::find(scratch, end, Char(0)) : end);
}

}  // namespace

std::wstring internal::OwnANSIToWide(const std::string& text, unsigned codePage) {
    int length = IntLength(text.size());
    if (length <= 0) return std::wstring();
    static std::vector<wchar_t> buffer;
    auto convert = [&](wchar_t* destination, int room) {
        return ::MultiByteToWideChar(codePage, 0, text.data(), length, destination, room);
    };
    int wideCount = ConvertFitting(buffer, convert);
    if (wideCount < 0) {
        wideCount = convert(nullptr, 0);
        if (wideCount == 0) return std::wstring();
        int convertedCount = convert(Scratch(buffer, wideCount), wideCount);
        AssertAt(convertedCount == wideCount, ".\\Std\\StrUtils", 329, "StrUtils::ANSIToWide");
    }
    return TextOf(buffer.data(), wideCount);
}

std::string internal::OwnWideToANSI(const std::wstring& text, unsigned codePage) {
    int length = IntLength(text.size());
    if (length <= 0) return std::string();
    static std::vector<char> buffer;
    auto convert = [&](char* destination, int room) {
        return ::WideCharToMultiByte(codePage, 0, text.data(), length, destination, room, nullptr,
                                     nullptr);
    };
    int ansiCount = ConvertFitting(buffer, convert);
    if (ansiCount < 0) {
        ansiCount = convert(nullptr, 0);
        int convertedCount = convert(Scratch(buffer, ansiCount), ansiCount);
        AssertAt(convertedCount == ansiCount, ".\\Std\\StrUtils", 352, "StrUtils::WideToANSI");
    }
    return TextOf(buffer.data(), ansiCount);
}

// The scratch buffers are the process's: the conversion runs in the copy that serves it.
std::wstring ANSIToWide(const std::string& text, unsigned codePage) {
    return internal::ProcessStrings().ansiToWide(text, codePage);
}
std::string WideToANSI(const std::wstring& text, unsigned codePage) {
    return internal::ProcessStrings().wideToAnsi(text, codePage);
}

}  // namespace StrUtils
