// The native unit tests' main: a box that nobody expects fails the test, as under Wine. Also the
// UTF-8 widening of the failure messages, for glibc's 32-bit wchar_t.
#include <gtest/gtest.h>

#include "PortableTestSupport.h"

namespace TestSupport {

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        auto code = static_cast<unsigned>(c);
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
    return out;
}

std::wstring Wide(const std::string& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        unsigned code = extra ? lead & (0x3Fu >> extra) : lead;
        for (++i; extra > 0 && i < text.size(); --extra, ++i) {
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
        }
        out += static_cast<wchar_t>(code);
    }
    return out;
}

}  // namespace TestSupport

namespace {

int UnexpectedBox(const char* text, const char* caption, unsigned) {
    ADD_FAILURE() << "unexpected message box \"" << caption << "\": " << text;
    return TestSupport::kBoxCancel;
}
int UnexpectedWideBox(const wchar_t* text, const wchar_t* caption, unsigned) {
    ADD_FAILURE() << "unexpected message box \"" << TestSupport::Narrow(caption)
                  << "\": " << TestSupport::Narrow(text);
    return TestSupport::kBoxCancel;
}

}  // namespace

int main(int argc, char** argv) {
    LogManager::ScopedMessageBoxHandler noBoxes({&UnexpectedBox, &UnexpectedWideBox});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
