// What the fuzz harnesses share: texts placed at the very end of an allocation, so that
// AddressSanitizer reports a read one character past them, and a quiet assertion handler.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "logmanager/MessageBox.h"

namespace Fuzz {

// A copy of text that ends where its allocation ends: no NUL after it unless terminated.
template <typename Char>
class EndOfBlock {
public:
    EndOfBlock(const std::basic_string<Char>& text, bool terminated)
        : block_(text.size() + (terminated ? 2 : 1)) {
        std::copy(text.begin(), text.end(), block_.begin() + 1);
    }
    const Char* Text() const { return block_.data() + 1; }
    Char* Text() { return block_.data() + 1; }

private:
    std::vector<Char> block_;  // one character in front, so that empty text is at the end too
};

// The assertions of long texts are part of the contract: they are answered as after Cancel.
inline int Cancel(const char*, const char*, unsigned) { return 2; }
inline int CancelWide(const wchar_t*, const wchar_t*, unsigned) { return 2; }
inline void QuietAsserts() {
    static LogManager::ScopedMessageBoxHandler quiet({&Cancel, &CancelWide});
}

// A wide text whose units come from pairs of bytes, so that units above 255 occur too.
inline std::wstring WideOf(const std::string& bytes) {
    std::wstring text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    return text;
}

// Each byte as a wide unit of the same value.
inline std::wstring Widened(const std::string& text) {
    std::wstring wide;
    for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

}  // namespace Fuzz

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)
