// printf-style formatting into the shared growable buffers.
#pragma once

#include "Std/WindowsVersion.h"

#include <cstdarg>
#include <string>
#include <type_traits>

#include "Std/PrintfFormat.h"

namespace StdLib {
template <typename Char, typename String>
class GrowCharBuffer;
}

namespace StrUtils {

// Narrow formatting is serialised by one lock, so it is safe from several threads; wide formatting
// and the wide buffer expect one thread at a time.
StdLib::GrowCharBuffer<char, std::string>& FormatBuffer();
StdLib::GrowCharBuffer<wchar_t, std::wstring>& WideFormatBuffer();
std::string Format(K2_FORMAT_STRING const char* format, ...) K2_PRINTF_FORMAT(1, 2);
std::wstring Format(const wchar_t* format, ...);
// The string form hands its text to the pointer form (va_start needs a parameter that is no
// reference). Its format is known only at run time, so the compilers cannot check it: it takes only
// what "..." passes whole, numbers, enumerations and pointers, and refuses an object (a
// std::string wants its c_str()).
template <typename String, typename... Args,
          typename = std::enable_if_t<std::is_same_v<String, std::string>>>
std::string Format(const String& format, Args... args) {
    static_assert((std::is_scalar_v<Args> && ...),
                  "StrUtils::Format passes its arguments through \"...\": pass a string's c_str()");
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
    return Format(format.c_str(), args...);
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif
}
// Stops at the first NUL of the formatted text, where Format keeps it.
std::string FormatV(K2_FORMAT_STRING const char* format, va_list args) K2_PRINTF_FORMAT(1, 0);
std::string FormatV(const std::string& format, va_list args);

}  // namespace StrUtils
