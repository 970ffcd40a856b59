#include "logmanager/MessageBox.h"

#include "Std/Platform.h"

namespace LogManager {
namespace {

int SystemBox(const char* text, const char* caption, unsigned type) {
    return ::MessageBoxA(nullptr, text, caption, type);
}
int SystemBox(const wchar_t* text, const wchar_t* caption, unsigned type) {
    return ::MessageBoxW(nullptr, text, caption, type);
}

MessageBoxHandler& CurrentHandler() {
    static MessageBoxHandler handler = {&SystemBox, &SystemBox};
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

}  // namespace LogManager
