// printf-style formatting into the shared growable buffers.
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>

namespace StdLib {
template <typename Char, typename String>
class GrowCharBuffer;
}

namespace StrUtils {

// Narrow formatting is serialised by one lock, so it is safe from several threads; wide formatting
// and the wide buffer expect one thread at a time.
StdLib::GrowCharBuffer<char, std::string>& FormatBuffer();
StdLib::GrowCharBuffer<wchar_t, std::wstring>& WideFormatBuffer();
std::string Format(const char* format, ...);
std::wstring Format(const wchar_t* format, ...);
// The string form hands its text to the pointer form (va_start needs a parameter that is no
// reference).
template <typename String, typename... Args,
          typename = std::enable_if_t<std::is_same_v<String, std::string>>>
std::string Format(const String& format, Args... args) {
    return Format(format.c_str(), args...);
}
// Stops at the first NUL of the formatted text, where Format keeps it.
std::string FormatV(const char* format, va_list args);
std::string FormatV(const std::string& format, va_list args);

}  // namespace StrUtils
