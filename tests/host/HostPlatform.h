// The host build's stand-in for what the portable text code takes from Windows; the host build
// includes it first in every source (-include), and nothing else knows that it is a host build.
//
// - The Microsoft C runtime's counted prints, with their contract: _vsnprintf and _vsnwprintf
//   write at most count characters and return -1 when the text does not fit (no NUL then; a text
//   of exactly count characters returns count, unterminated); _vscprintf and _vscwprintf give the
//   length the text would have, or -1 when it cannot be printed. glibc's wchar_t has 32 bits and
//   its wide "%s" takes a narrow text: wide formats in the tests use "%ls".
// - The assertion hook, LogManager::ReportFailedAssert (logmanager/Assert.h): HostPlatform.cpp
//   shows the library's own message, caption and box type (logmanager/AssertText.cpp, built here)
//   through the message box seam (logmanager/MessageBox.cpp, built here too), whose handler tests
//   replace to record it; with none replaced the platform's box
//   (logmanager/internal/SystemMessageBox.h) is a print, and the caller goes on, as after Cancel.
// - FormatLock (Std/internal/FormatLock.h): a std::mutex; the string utilities' shared state
//   (Std/internal/SharedStrings.h) is the host's one copy.
// - The runtime's float text and scan (Std/internal/RuntimeText.h): the C library's, in
//   HostPlatform.cpp.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

namespace HostPlatform {

// The glibc print of a character type: vsnprintf, or vswprintf (which gives -1 when the text does
// not fit, and sets errno only when it cannot print at all).
inline int Print(char* buffer, size_t count, const char* format, va_list args) {
    return std::vsnprintf(buffer, count, format, args);
}
inline int Print(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
    return std::vswprintf(buffer, count, format, args);
}

// The whole text's length, or -1 when it cannot be printed; whole holds the text when given.
template <typename Char>
int Measure(const Char* format, va_list args, std::vector<Char>* whole) {
    std::vector<Char> scratch;
    std::vector<Char>& text = whole ? *whole : scratch;
    for (size_t size = 256;; size *= 2) {
        text.resize(size);
        va_list copy;
        va_copy(copy, args);
        errno = 0;
        int length = Print(text.data(), size, format, copy);
        va_end(copy);
        if (length >= 0 && static_cast<size_t>(length) < size) return length;
        if (length < 0 && (errno == EILSEQ || errno == EINVAL || size > (1u << 28))) return -1;
    }
}

template <typename Char>
int CountedPrint(Char* buffer, size_t count, const Char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    errno = 0;
    int length = count > 0 ? Print(buffer, count, format, copy) : -1;
    va_end(copy);
    if (length >= 0 && static_cast<size_t>(length) < count) return length;
    if (length < 0 && errno == EILSEQ) return -1;
    std::vector<Char> whole;
    length = Measure(format, args, &whole);
    if (length < 0) return -1;
    if (count > 0) std::memcpy(buffer, whole.data(), count * sizeof(Char));
    return static_cast<size_t>(length) == count ? length : -1;
}

// glibc's narrow print gives the whole length at once, so a text that does not fit allocates
// nothing, as the runtime's does. vsnprintf gives the last place to its NUL, where the runtime
// fills every place: a text of count characters or more is printed once more through a stream that
// keeps its first count characters and drops the rest (a stream of the C library's, not the
// program's operator new).
inline ssize_t KeepWhatFits(void* cookie, const char* data, size_t size) {
    auto* place = static_cast<std::pair<char*, size_t>*>(cookie);
    size_t kept = std::min(size, place->second);
    if (kept == 0) return static_cast<ssize_t>(size);
    std::memcpy(place->first, data, kept);
    place->first += kept;
    place->second -= kept;
    return static_cast<ssize_t>(size);
}

inline int CountedPrint(char* buffer, size_t count, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(buffer, count, format, copy);
    va_end(copy);
    if (length < 0) return -1;
    if (static_cast<size_t>(length) < count) return length;
    std::pair<char*, size_t> place(buffer, count);
    FILE* stream = fopencookie(&place, "w", {nullptr, &KeepWhatFits, nullptr, nullptr});
    if (!stream) return -1;
    std::vfprintf(stream, format, args);
    std::fclose(stream);
    return static_cast<size_t>(length) == count ? length : -1;
}

}  // namespace HostPlatform

inline int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
    return HostPlatform::CountedPrint(buffer, count, format, args);
}
inline int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
    return HostPlatform::CountedPrint(buffer, count, format, args);
}
// The narrow print measures without a buffer, as the runtime's does: it allocates nothing.
inline int _vscprintf(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return length;
}
inline int _vscwprintf(const wchar_t* format, va_list args) {
    return HostPlatform::Measure(format, args, static_cast<std::vector<wchar_t>*>(nullptr));
}
