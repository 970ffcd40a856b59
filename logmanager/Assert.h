// Assertion and fatal-error reporting: printf-style messages cut after 1024 characters, logged to
// the error stream and shown in a box. Reports may come from any thread: each logged line stays
// whole, though another thread's lines may come between the two lines of a failed Assert. The box
// blocks only the reporting thread.
#pragma once

#include "Std/WindowsVersion.h"

#include <string>

#include "Std/PrintfFormat.h"

// An information box with the caption "Message"; nothing is logged.
void ShowMessage(K2_FORMAT_STRING const char* format, ...) K2_PRINTF_FORMAT(1, 2);
// Logs the message and shows the assertion box: OK ends the process with exit code 1 (after
// offering an attached debugger the stop), Cancel returns to the caller.
void AssertFailed(K2_FORMAT_STRING const char* format, ...) K2_PRINTF_FORMAT(1, 2);
// Logs the message, shows the fatal-error box and ends the process with exit code 1.
[[noreturn]] void FatalError(K2_FORMAT_STRING const char* format, ...) K2_PRINTF_FORMAT(1, 2);

namespace LogManager {

// The location line on the error stream, then AssertFailed with the expression and location.
void ReportFailedAssert(const char* expression, const char* file, int line, const char* function);
// "Game::Load" from GCC's "int Game::Load(const char*)": the qualified name of a function.
std::string QualifiedFunctionName(const char* prettyFunction);

}  // namespace LogManager

// Checks a precondition; when it fails and AssertFailed returns, the caller goes on as if it held.
#define Assert(expression)                                                       \
    do {                                                                         \
        if (!(expression)) {                                                     \
            LogManager::ReportFailedAssert(                                      \
                #expression, __FILE__, __LINE__,                                 \
                LogManager::QualifiedFunctionName(__PRETTY_FUNCTION__).c_str()); \
        }                                                                        \
    } while (0)

// The same with a location of the caller's choosing: the library's own checks report the fixed
// locations that studios' crash tools already know.
#define AssertAt(expression, file, line, function)                                            \
    do {                                                                                      \
        if (!(expression)) LogManager::ReportFailedAssert(#expression, file, line, function); \
    } while (0)
