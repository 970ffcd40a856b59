// A character buffer that printf-formats into itself, grown in fixed steps to hold the text.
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
        if (chars.size() < n) {
            size_t steps = (n - chars.size() + growStep - 1) / growStep;
            chars.resize(chars.size() + steps * growStep, Char(0));  // one allocation
        }
        if (n > 0) chars[n - 1] = Char(0);
    }

    // Formats into the buffer. A text that does not fit, or that fills every character but the
    // NUL, is measured once, the buffer grown by whole steps to the smallest size that holds it
    // with a character to spare, and the text printed once more: the time stays linear in its
    // length, and a text that fits is printed once. Returns the text's length, or -1 for a format
    // the runtime cannot print.
    int VPrintf(const Char* format, va_list args) {
        using Calls = GrowCharBufferCalls<Char>;
        if (!format || !*format) {
            PrintedNothing();
            return 0;
        }
        int printedChars = PrintInto(format, args);
        if (printedChars < 0 || static_cast<size_t>(printedChars) + 1 >= chars.size()) {
            va_list copy;
            va_copy(copy, args);
            int needed = Calls::Measure(format, copy);
            va_end(copy);
            if (needed < 0 || static_cast<unsigned>(needed) > ~0u - 2) return PrintedNothing();
            EnsureSize(static_cast<unsigned>(needed) + 2);
            printedChars = PrintInto(format, args);
            if (printedChars < 0) return PrintedNothing();
        }
        if (printedChars >= 0xFFFF) {
            LogManager::ReportFailedAssert("printedChars < 0xFFFF",
                                           "e:\\projects\\common\\stdlibrary\\std\\GrowCharBuffer",
                                           146, Calls::function);
        }
        return printedChars;
    }

    const Char* Text() const { return chars.data(); }
    size_t Size() const { return chars.size(); }

private:
    int PrintInto(const Char* format, va_list args) {
        va_list copy;
        va_copy(copy, args);
        int printedChars =
            GrowCharBufferCalls<Char>::Print(chars.data(), chars.size(), format, copy);
        va_end(copy);
        return printedChars;
    }

    // Leaves the empty text; a new buffer has no character yet to hold it.
    int PrintedNothing() {
        EnsureSize(1);
        chars[0] = Char(0);
        return -1;
    }

    std::vector<Char> chars;
    unsigned growStep;
};

}  // namespace StdLib
