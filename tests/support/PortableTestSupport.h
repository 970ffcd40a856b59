// The test helpers that need no platform, so that the tests of the portable text code also build
// and run natively (tests/host).
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "Std/Format.h"
#include "logmanager/MessageBox.h"

namespace TestSupport {

std::string Narrow(const std::wstring& text);  // UTF-8, for failure messages
std::wstring Wide(const std::string& text);    // from UTF-8

// The test mains' box handler: a box that nobody expects fails the running test instead of waiting
// for a person, and is answered as with Cancel.
LogManager::MessageBoxHandler UnexpectedBoxes();

struct RecordedBox {
    std::wstring text;  // narrow boxes are recorded widened from UTF-8
    std::wstring caption;
    unsigned type;
    bool wide;
};

constexpr int kBoxCancel = 2;  // IDCANCEL

// Records every box shown while it lives and answers each with `answer`.
class BoxRecorder {
public:
    explicit BoxRecorder(int answer = kBoxCancel);
    ~BoxRecorder();
    const std::vector<RecordedBox>& Boxes() const;

private:
    LogManager::ScopedMessageBoxHandler handler_;
};

// StrUtils::FormatV, reached through a call of the caller's own that takes "...".
inline std::string Vformat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = StrUtils::FormatV(format, args);
    va_end(args);
    return text;
}

// The number of global operator new calls made on this thread so far.
long long AllocationCount();

}  // namespace TestSupport
