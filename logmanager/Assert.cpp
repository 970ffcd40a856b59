#include "logmanager/Assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Std/Platform.h"

#include "logmanager/CrashReport.h"
#include "logmanager/LogManager.h"
#include "logmanager/MessageBox.h"
#include "logmanager/internal/AssertText.h"

namespace {

using LogManager::internal::Format;
using LogManager::internal::Message;

constexpr unsigned kReportBox = MB_OKCANCEL | MB_ICONWARNING | MB_SYSTEMMODAL | MB_TOPMOST;
static_assert(kReportBox == LogManager::internal::kReportBoxType);

int LogAndShow(const Message& message, const char* caption) {
    GetErrorStream() << message.text << std::endl;
    ::ShowCursor(TRUE);
    return LogManager::ShowMessageBox(message.text, caption, kReportBox);
}

// Offers an attached debugger the stop. Without one the breakpoint exception would crash the
// process instead of ending it with its exit code, so it is raised only for a debugger.
void BreakForDebugger() {
    if (::IsDebuggerPresent()) ::RaiseException(EXCEPTION_BREAKPOINT, 0, 0, nullptr);
}

[[noreturn]] void Stop() {
    BreakForDebugger();
    std::exit(1);
}

}  // namespace

void ShowMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Message message = Format(format, args);
    va_end(args);
    LogManager::ShowMessageBox(message.text, LogManager::internal::kMessageCaption, MB_OK);
}

void AssertFailed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Message message = Format(format, args);
    va_end(args);
    if (LogAndShow(message, LogManager::internal::kAssertCaption) == IDOK) Stop();
    BreakForDebugger();
}

void FatalError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Message message = Format(format, args);
    va_end(args);
    LogManager::WriteCrashDump("fatal error");  // while the state is as the error found it
    if (LogAndShow(message, LogManager::internal::kFatalCaption) != IDOK) BreakForDebugger();
    Stop();
}

namespace LogManager {

void ReportFailedAssert(const char* expression, const char* file, int line, const char* function) {
    GetErrorStream() << file << "(" << line << ") : Assert() failed" << std::endl;
    AssertFailed(internal::kAssertFormat, expression, file, function, line);
}

}  // namespace LogManager
