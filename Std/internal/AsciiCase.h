// The letter case folding of the default C locale: exactly the ASCII letters change, and no
// value ever reaches the C runtime's toupper or tolower, which are undefined outside 0 to 255.
#pragma once

namespace StrUtils::internal {

template <typename Char>
constexpr Char UpperAscii(Char c) {
    return c >= Char('a') && c <= Char('z') ? Char(c - 'a' + 'A') : c;
}

template <typename Char>
constexpr Char LowerAscii(Char c) {
    return c >= Char('A') && c <= Char('Z') ? Char(c - 'A' + 'a') : c;
}

}  // namespace StrUtils::internal
