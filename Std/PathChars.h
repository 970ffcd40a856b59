// Path constants for each character width; portable text, no platform headers.
#pragma once

#include "Std/WindowsVersion.h"

template <typename Char>
struct PathChars;

template <>
struct PathChars<char> {
    static constexpr const char* Mask = "*.*";
    static constexpr const char* Dot = ".";
    static constexpr const char* DotDot = "..";
    static constexpr const char* BackSlash = "\\";
    static constexpr const char* Slash = "/";
    static constexpr const char* Empty = "";
};

template <>
struct PathChars<wchar_t> {
    static constexpr const wchar_t* Mask = L"*.*";
    static constexpr const wchar_t* Dot = L".";
    static constexpr const wchar_t* DotDot = L"..";
    static constexpr const wchar_t* BackSlash = L"\\";
    static constexpr const wchar_t* Slash = L"/";
    static constexpr const wchar_t* Empty = L"";
};

template <typename Char>
constexpr bool IsPathSeparator(Char c) {
    return c == PathChars<Char>::BackSlash[0] || c == PathChars<Char>::Slash[0];
}
