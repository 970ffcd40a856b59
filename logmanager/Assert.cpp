#include "logmanager/Assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Std/Platform.h"

#include "logmanager/CrashReport.h"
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

bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A character that can end a function's name right before its parameter list.
bool IsNameEnd(char c) { return IsIdentifierChar(c) || c == '>' || c == '}'; }

bool IsOperatorAt(const std::string& text, size_t at) {
    return text.compare(at, 8, "operator") == 0 && (at == 0 || !IsIdentifierChar(text[at - 1])) &&
           (at + 8 >= text.size() || !IsIdentifierChar(text[at + 8]));
}

// Where the operator function's name that starts at `at` ends: at its parameter list.
size_t OperatorEnd(const std::string& text, size_t at) {
    size_t i = at + 8;
    if (text.compare(i, 2, "()") == 0) return i + 2;
    // A conversion's type may hold template arguments with parentheses of their own; an operator
    // symbol such as '<' or "->" counts no depth.
    bool conversion = i < text.size() && text[i] == ' ';
    int angles = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (conversion && c == '<') ++angles;
        if (conversion && c == '>') --angles;
        if (c == '(' && angles == 0) break;
    }
    return i;
}

size_t MatchingParenthesis(const std::string& text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) return i;
    }
    return text.size();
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
    LogManager::WriteCrashDump("fatal error");  // while the state is as the error found it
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
    // A template's "[with T = int]" names its arguments, not the function.
    size_t with = text.rfind(" [with ");
    if (with != std::string::npos && text.back() == ']') text.resize(with);

    // The name is the last run before the parameter list that no blank, '*', '&' or declarator
    // parenthesis (of a returned function pointer) interrupts outside template arguments. The
    // parameter lists of enclosing functions ("main()::<lambda(int)>") are dropped.
    size_t end = text.size();
    std::string scopes;  // the name's text once the enclosing parameter lists are dropped
    size_t copied = 0;   // how much of text has gone into scopes
    int angles = 0;
    bool afterOperator = false;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (angles == 0 && IsOperatorAt(text, i)) {
            i = OperatorEnd(text, i);
            afterOperator = true;
            continue;
        }
        bool named = afterOperator || (i > 0 && IsNameEnd(text[i - 1]));
        afterOperator = false;
        if (c == '<') ++angles;
        if (c == '>') --angles;
        if (angles > 0) {
            ++i;
            continue;
        }
        if (c == '(' && named) {
            size_t close = MatchingParenthesis(text, i);
            if (text.compare(close + 1, 2, "::") != 0) {
                end = i;
                break;
            }
            scopes.append(text, copied, i - copied);  // an enclosing function's scope
            copied = close + 1;
            i = close + 1;
            continue;
        }
        if (c == ' ' || c == '*' || c == '&' || c == '(') {
            scopes.clear();
            copied = i + 1;
        }
        ++i;
    }
    scopes.append(text, copied, end - copied);
    return scopes;
}

}  // namespace LogManager
