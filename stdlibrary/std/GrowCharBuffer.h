// A character buffer that printf-formats into itself, growing in fixed steps until the text fits.
#pragma once

#include "Std/WindowsVersion.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "Std/PrintfFormat.h"

// The assertion report of logmanager/Assert.h, declared here so that the buffer's users do not get
// the Assert macros with it.
namespace LogManager {
void ReportFailedAssert(const char* expression, const char* file, int line, const char* function);
}

namespace StdLib {

// The printf calls of each character type, and the function name under which a text that reaches
// 0xFFFF characters is reported.
template <typename Char>
struct GrowCharBufferCalls;
template <>
struct GrowCharBufferCalls<char> {
    static constexpr const char* function = "StdLib::GrowCharBuffer<char,class string>::VPrintf";
    static int Print(char* buffer, size_t size, const char* format, va_list args)
        K2_PRINTF_FORMAT(3, 0) {
        return _vsnprintf(buffer, size, format, args);
    }
    static int Measure(const char* format, va_list args) K2_PRINTF_FORMAT(1, 0) {
        return _vscprintf(format, args);
    }
};
template <>
struct GrowCharBufferCalls<wchar_t> {
    static constexpr const char* function =
        "StdLib::GrowCharBuffer<wchar_t,class std::basic_string<wchar_t,struct "
        "std::char_traits<wchar_t>,class std::allocator<wchar_t> > >::VPrintf";
    static int Print(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
        return _vsnwprintf(buffer, size, format, args);
    }
    static int Measure(const wchar_t* format, va_list args) { return _vscwprintf(format, args); }
};

template <typename Char, typename String>
class GrowCharBuffer {
public:
    // A step of 0 would never grow: it counts as 1.
    explicit GrowCharBuffer(unsigned step) : growStep(step > 0 ? step : 1) {}

    // Grows by whole steps until it holds n characters; the last of them becomes NUL.
    void EnsureSize(unsigned n) {
        while (chars.size() < n) chars.resize(chars.size() + growStep, Char(0));
        if (n > 0) chars[n - 1] = Char(0);
    }

    // Formats into the buffer, growing one step per print that did not fit with a character to
    // spare; returns the text's length, or -1 for a format the runtime cannot print.
    int VPrintf(const Char* format, va_list args) {
        using Calls = GrowCharBufferCalls<Char>;
        if (!format || !*format) {
            EnsureSize(1);
            chars[0] = Char(0);
            return 0;
        }
        for (;;) {
            va_list copy;
            va_copy(copy, args);
            int printedChars = Calls::Print(chars.data(), chars.size(), format, copy);
            va_end(copy);
            int size = static_cast<int>(chars.size());
            bool fits = printedChars >= 0 && printedChars <= size - 1;
            if (fits && printedChars >= 0xFFFF) {
                LogManager::ReportFailedAssert(
                    "printedChars < 0xFFFF",
                    "e:\\projects\\common\\stdlibrary\\std\\GrowCharBuffer", 146, Calls::function);
                return printedChars;
            }
            if (fits && printedChars < size - 1) return printedChars;
            if (printedChars < 0) {
                // The runtime answers -1 both for a text that does not fit and for one it cannot
                // print at all; growing for the latter would never end.
                va_copy(copy, args);
                int needed = Calls::Measure(format, copy);
                va_end(copy);
                if (needed < 0) {
                    // A new buffer has no character yet to hold the empty text.
                    EnsureSize(1);
                    chars[0] = Char(0);
                    return -1;
                }
            }
            EnsureSize(static_cast<unsigned>(size) + growStep);
        }
    }

    const Char* Text() const { return chars.data(); }
    size_t Size() const { return chars.size(); }

private:
    std::vector<Char> chars;
    unsigned growStep;
};

}  // namespace StdLib
