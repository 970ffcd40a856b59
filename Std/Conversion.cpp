// Code-page conversion through the platform's converters, with one scratch buffer per direction.
#include "Std/Conversion.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Std/Platform.h"

#include "Std/StrUtils.h"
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

// The scratch text up to its first NUL, which is at position count at the latest. Searched inline:
// under Wine the runtime's wcslen takes about as long as the conversion itself.
template <typename Char>
std::basic_string<Char> TextOf(const Char* scratch, int count) {
    return std::basic_string<Char>(scratch, std::find(scratch, scratch + count, Char(0)));
}

}  // namespace

std::wstring ANSIToWide(const std::string& text, unsigned codePage) {
    int length = IntLength(text.size());
    if (length <= 0) return std::wstring();
    int wideCount = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (wideCount == 0) return std::wstring();
    static std::vector<wchar_t> buffer;
    wchar_t* scratch = Scratch(buffer, wideCount);
    int convertedCount =
        ::MultiByteToWideChar(codePage, 0, text.data(), length, scratch, wideCount);
    AssertAt(convertedCount == wideCount, ".\\Std\\StrUtils", 329, "StrUtils::ANSIToWide");
    return TextOf(scratch, wideCount);
}

std::string WideToANSI(const std::wstring& text, unsigned codePage) {
    int length = IntLength(text.size());
    if (length <= 0) return std::string();
    int ansiCount =
        ::WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    static std::vector<char> buffer;
    char* scratch = Scratch(buffer, ansiCount);
    int convertedCount = ::WideCharToMultiByte(codePage, 0, text.data(), length, scratch, ansiCount,
                                               nullptr, nullptr);
    AssertAt(convertedCount == ansiCount, ".\\Std\\StrUtils", 352, "StrUtils::WideToANSI");
    return TextOf(scratch, ansiCount);
}

}  // namespace StrUtils
