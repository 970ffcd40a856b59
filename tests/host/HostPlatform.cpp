// The host build's assertion hook, platform box, FormatLock, the string utilities' shared state and
// the runtime's float text (see HostPlatform.h).
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "Std/internal/FormatLock.h"
#include "Std/internal/RuntimeText.h"
#include "Std/internal/SharedStrings.h"
#include "logmanager/Assert.h"
#include "logmanager/MessageBox.h"
#include "logmanager/internal/AssertText.h"
#include "logmanager/internal/SystemMessageBox.h"

namespace LogManager {

// The platform's box: printed, and answered as after Cancel, so that the caller goes on.
int internal::SystemMessageBox(const char* text, const char* caption, unsigned) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return 2;  // IDCANCEL
}
int internal::SystemMessageBox(const wchar_t* text, const wchar_t* caption, unsigned) {
    std::fprintf(stderr, "%ls: %ls\n", caption, text);
    return 2;
}

// The assertion box with the library's own text; there is no error stream here, and the box
// answers as after Cancel.
void ReportFailedAssert(const char* expression, const char* file, int line, const char* function) {
    internal::Message message =
        internal::Formatted(internal::kAssertFormat, expression, file, function, line);
    ShowMessageBox(message.text, internal::kAssertCaption, internal::kReportBoxType);
}

}  // namespace LogManager

namespace StrUtils {
namespace {
std::mutex FormatLock;
}

// One copy of the library serves the whole host process.
const internal::SharedStrings& internal::ProcessStrings() {
    static const SharedStrings own = {
        StdLib::internal::HeaderFor<SharedStrings>(internal::kSharedStringsVersion),
        &OwnEmptyString,
        &OwnFormatBuffer,
        &OwnWideFormatBuffer,
        [] { FormatLock.lock(); },
        [] { FormatLock.unlock(); },
        nullptr,  // the conversions and folder queries are Windows code, not built here
        nullptr,
        nullptr,
        nullptr,
    };
    return own;
}

internal::FormatLockGuard::FormatLockGuard() { FormatLock.lock(); }
internal::FormatLockGuard::~FormatLockGuard() { FormatLock.unlock(); }

}  // namespace StrUtils

// The C library's sprintf and a counted sscanf, which read "inf", "nan" and hex floats as the
// Windows runtime does not: the host tests leave those texts to the Wine build.
namespace StrUtils::Runtime {

int Sprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = std::vsprintf(buffer, format, args);
    va_end(args);
    return length;
}

int Snscanf(const char* text, size_t count, const char* format, ...) {
    std::string copy(text, count);
    va_list args;
    va_start(args, format);
    int read = std::vsscanf(copy.c_str(), format, args);
    va_end(args);
    return read;
}

}  // namespace StrUtils::Runtime
