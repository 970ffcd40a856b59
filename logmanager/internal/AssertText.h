// The text of the reports, apart from the platform part that logs and shows them (Assert.cpp), so
// that it builds and is fuzzed on any platform.
#pragma once

#include <cstdarg>

#include "Std/PrintfFormat.h"

namespace LogManager::internal {

constexpr int kMessageSize = 1024;
// MB_OKCANCEL | MB_ICONWARNING | MB_SYSTEMMODAL | MB_TOPMOST, which Assert.cpp checks.
constexpr unsigned kReportBoxType = 0x41031;
constexpr char kMessageCaption[] = "Message";
constexpr char kAssertCaption[] = "Assert failed! Cancel to continue.";
constexpr char kFatalCaption[] = "Application aborted! Cancel to debug.";
// The failed assertion's message: expression, file, function, line.
constexpr char kAssertFormat[] = "Assert failed, %s, %s, %s, %i";

struct Message {
    char text[kMessageSize + 1];
};

// The printf-style message, cut after kMessageSize characters; a null format gives "".
Message Format(const char* format, va_list args) K2_PRINTF_FORMAT(1, 0);
Message Formatted(const char* format, ...) K2_PRINTF_FORMAT(1, 2);

}  // namespace LogManager::internal
