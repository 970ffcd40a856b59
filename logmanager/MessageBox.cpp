// The seam itself is portable: the host build compiles it too.
#include "logmanager/MessageBox.h"

#include "logmanager/internal/SystemMessageBox.h"

namespace LogManager {
namespace {

MessageBoxHandler& CurrentHandler() {
    static MessageBoxHandler handler = {&internal::SystemMessageBox, &internal::SystemMessageBox};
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
