// The host build's assertion hook, platform box and FormatLock (see HostPlatform.h).
#include <cstdio>
#include <mutex>

#include "Std/internal/FormatLock.h"
#include "logmanager/Assert.h"
#include "logmanager/MessageBox.h"
#include "logmanager/internal/SystemMessageBox.h"

namespace LogManager {

// The platform's box: printed, and answered as after Cancel, so that the caller goes on.
int SystemMessageBox(const char* text, const char* caption, unsigned) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return 2;  // IDCANCEL
}
int SystemMessageBox(const wchar_t* text, const wchar_t* caption, unsigned) {
    std::fprintf(stderr, "%ls: %ls\n", caption, text);
    return 2;
}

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
