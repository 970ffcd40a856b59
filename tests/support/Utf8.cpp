// UTF-8 for the tests' messages and recorded boxes, written once for both widths of wchar_t: UTF-16
// under Windows, UTF-32 natively. As the platform's conversions do, what is not valid text becomes
// U+FFFD.
#include "PortableTestSupport.h"

namespace TestSupport {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr bool kUtf16 = sizeof(wchar_t) == 2;

bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// The lead byte's high bits give the sequence length, and each later byte carries six bits: U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendWide(std::wstring& out, char32_t code) {
    // Above U+FFFF, UTF-16 needs a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
    // bits give D83D and lower ten bits DE00.
    if (kUtf16 && code >= 0x10000) {
        out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
        out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        out += static_cast<wchar_t>(code);
    }
}

}  // namespace

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto code = static_cast<char32_t>(text[i]);
        // A high surrogate joins only with a low one right after it; alone, it falls to the next
        // branch and becomes U+FFFD.
        if (kUtf16 && code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() &&
            text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
        } else if (IsSurrogate(code) || code > 0x10FFFF) {
            code = kReplacement;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::wstring Wide(const std::string& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i++]);
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // 80 to BF cannot start a character, C0 and C1 would start only overlong forms, and bytes
        // past F4 exceed U+10FFFF. Each such byte gives one U+FFFD.
        if (lead < 0x80 || (lead >= 0x80 && lead < 0xC2) || lead > 0xF4) {
            AppendWide(out, lead < 0x80 ? lead : kReplacement);
            continue;
        }
        // Keeps the lead byte's payload: five, four or three bits for one, two or three following
        // bytes.
        char32_t code = lead & (0x3Fu >> extra);
        size_t start = i;
        // Stops at a byte that does not continue the sequence and leaves it for the next round: E2
        // 82 41 gives U+FFFD, then A.
        for (; extra > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
             --extra, ++i) {
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
        }
        size_t length = i - start + 1;
        // Refuses longer spellings than needed, such as E0 80 80 for zero. Two-byte forms need no
        // test, as C0 and C1 were refused above.
        bool shortest =
            length == 2 || (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000);
        AppendWide(out, extra == 0 && shortest && !IsSurrogate(code) && code <= 0x10FFFF
                            ? code
                            : kReplacement);
    }
    return out;
}

}  // namespace TestSupport
