// printf-style formatting into the shared growable buffers: portable, no platform headers.
#include "Std/Format.h"

#include "Std/internal/FormatLock.h"
#include "Std/internal/SharedStrings.h"
#include "stdlibrary/std/GrowCharBuffer.h"

namespace {

constexpr unsigned kGrowStep = 512;
constexpr unsigned kInitialSize = 2048;

template <typename Buffer>
Buffer MakeSharedBuffer() {
    Buffer buffer(kGrowStep);
    buffer.EnsureSize(kInitialSize);
    return buffer;
}

std::string FormatNarrow(const char* format, va_list args, bool stopAtNul) {
    StrUtils::internal::FormatLockGuard lock;
    auto& buffer = StrUtils::FormatBuffer();
    int printedChars = buffer.VPrintf(format, args);
    if (printedChars < 0) return std::string();
    return stopAtNul ? std::string(buffer.Text())
                     : std::string(buffer.Text(), static_cast<size_t>(printedChars));
}

}  // namespace

namespace StrUtils {

StdLib::GrowCharBuffer<char, std::string>& internal::OwnFormatBuffer() {
    static auto buffer = MakeSharedBuffer<StdLib::GrowCharBuffer<char, std::string>>();
    return buffer;
}

StdLib::GrowCharBuffer<wchar_t, std::wstring>& internal::OwnWideFormatBuffer() {
    static auto buffer = MakeSharedBuffer<StdLib::GrowCharBuffer<wchar_t, std::wstring>>();
    return buffer;
}

StdLib::GrowCharBuffer<char, std::string>& FormatBuffer() {
    return internal::ProcessStrings().formatBuffer();
}

StdLib::GrowCharBuffer<wchar_t, std::wstring>& WideFormatBuffer() {
    return internal::ProcessStrings().wideFormatBuffer();
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatNarrow(format, args, false);
    va_end(args);
    return text;
}

std::wstring Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    auto& buffer = WideFormatBuffer();
    int printedChars = buffer.VPrintf(format, args);
    va_end(args);
    if (printedChars < 0) return std::wstring();
    return std::wstring(buffer.Text(), static_cast<size_t>(printedChars));
}

std::string FormatV(const char* format, va_list args) { return FormatNarrow(format, args, true); }
std::string FormatV(const std::string& format, va_list args) {
    return FormatNarrow(format.c_str(), args, true);
}

}  // namespace StrUtils
