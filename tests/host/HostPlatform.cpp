// The host build's assertion hook, message box seam and FormatLock (see HostPlatform.h).
#include <cstdio>
#include <mutex>

#include "Std/internal/FormatLock.h"
#include "logmanager/Assert.h"
#include "logmanager/MessageBox.h"

namespace LogManager {
namespace {

int PrintBox(const char* text, const char* caption, unsigned) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return 2;  // IDCANCEL: the caller goes on
}
int PrintWideBox(const wchar_t* text, const wchar_t* caption, unsigned) {
    std::fprintf(stderr, "%ls: %ls\n", caption, text);
    return 2;
}

MessageBoxHandler& CurrentHandler() {
    static MessageBoxHandler handler = {&PrintBox, &PrintWideBox};
    return handler;
}

}  // namespace

int ShowMessageBox(const char* text, const char* caption, unsigned type) {
    return CurrentHandler().narrow(text, caption, type);
}
int ShowMessageBox(const wchar_t* text, const wchar_t* caption, unsigned type) {
    return CurrentHandler().wide(text, caption, type);
}

ScopedMessageBoxHandler::ScopedMessageBoxHandler(MessageBoxHandler handler)
    : previous_(CurrentHandler()) {
    CurrentHandler() = handler;
}
ScopedMessageBoxHandler::~ScopedMessageBoxHandler() { CurrentHandler() = previous_; }

// The text and caption of the Windows assertion box; the box answers as after Cancel.
void ReportFailedAssert(const char* expression, const char* file, int line, const char* function) {
    char message[1025];
    std::snprintf(message, sizeof(message), "Assert failed, %s, %s, %s, %i", expression, file,
                  function, line);
    ShowMessageBox(message, "Assert failed! Cancel to continue.", 0x41031);
}

}  // namespace LogManager

namespace StrUtils {
namespace {
std::mutex FormatLock;
}

FormatLockGuard::FormatLockGuard() { FormatLock.lock(); }
FormatLockGuard::~FormatLockGuard() { FormatLock.unlock(); }

}  // namespace StrUtils
