// Marks a printf-style function so that the compilers check its format against its arguments, as
// they check printf's: a mismatched argument, or an object passed through "...", is a -Wformat
// warning. K2_PRINTF_FORMAT(formatIndex, firstIndex) counts parameters from 1 (a member function's
// "this" is 1); firstIndex is 0 for a function that takes a va_list, whose format alone is checked.
// Narrow formats only: neither GCC nor clang checks a wide one. Under MSVC, K2_FORMAT_STRING before
// the format parameter gives the code analysis the same check.
#pragma once

#include "Std/WindowsVersion.h"

#if defined(__GNUC__) || defined(__clang__)
// On mingw-w64 "printf" is the Windows C runtime's dialect, which the library's functions print
// with (_vsnprintf), not the C99 one that mingw-w64's own printf follows.
#define K2_PRINTF_FORMAT(formatIndex, firstIndex) \
    __attribute__((__format__(__printf__, formatIndex, firstIndex)))
#else
#define K2_PRINTF_FORMAT(formatIndex, firstIndex)
#endif

#if defined(_MSC_VER)
#include <sal.h>
#define K2_FORMAT_STRING _Printf_format_string_
#else
#define K2_FORMAT_STRING
#endif
