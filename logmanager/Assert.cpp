#include "logmanager/Assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Std/Platform.h"
#include "logmanager/LogManager.h"
#include "logmanager/MessageBox.h"

namespace {

constexpr int kMessageSize = 1024;
constexpr unsigned kReportBox = MB_OKCANCEL | MB_ICONWARNING | MB_SYSTEMMODAL | MB_TOPMOST;

struct Message {
    char text[kMessageSize + 1];
};

Message Format(const char* format, va_list args) {
    Message message;
    _vsnprintf(message.text, kMessageSize, format ? format : "", args);
    message.text[kMessageSize] = '\0';
    return message;
}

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
    LogManager::ShowMessageBox(message.text, "Message", MB_OK);
}

void AssertFailed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Message message = Format(format, args);
    va_end(args);
    if (LogAndShow(message, "Assert failed! Cancel to continue.") == IDOK) Stop();
    BreakForDebugger();
}

void FatalError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Message message = Format(format, args);
    va_end(args);
    if (LogAndShow(message, "Application aborted! Cancel to debug.") != IDOK) BreakForDebugger();
    Stop();
}

namespace LogManager {

void ReportFailedAssert(const char* expression, const char* file, int line, const char* function) {
    GetErrorStream() << file << "(" << line << ") : Assert() failed" << std::endl;
    AssertFailed("Assert failed, %s, %s, %s, %i", expression, file, function, line);
}

std::string QualifiedFunctionName(const char* prettyFunction) {
    std::string text = prettyFunction ? prettyFunction : "";
    // The name ends at the parameter list's '(' outside any template argument list, and starts
    // after the last blank before it at that level (after the return type).
    int depth = 0;
    size_t end = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (c == '(' && depth == 0) {
            end = i;
            break;
        }
    }
    size_t begin = 0;
    depth = 0;
    for (size_t i = end; i-- > 0;) {
        char c = text[i];
        if (c == '>') ++depth;
        if (c == '<') --depth;
        if (c == ' ' && depth == 0) {
            begin = i + 1;
            break;
        }
    }
    return text.substr(begin, end - begin);
}

}  // namespace LogManager
