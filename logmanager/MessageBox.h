// Every message box of the launcher and the library goes through here, so that tests can answer
// boxes without a display and without a person.
#pragma once

#include "Std/WindowsVersion.h"

namespace LogManager {

struct MessageBoxHandler {
    int (*narrow)(const char* text, const char* caption, unsigned type);
    int (*wide)(const wchar_t* text, const wchar_t* caption, unsigned type);
};

// A box with no owner window; returns the button chosen (MessageBoxA/W's result).
int ShowMessageBox(const char* text, const char* caption, unsigned type);
int ShowMessageBox(const wchar_t* text, const wchar_t* caption, unsigned type);

// Replaces the handler for its lifetime and puts the previous one back.
class ScopedMessageBoxHandler {
public:
    explicit ScopedMessageBoxHandler(MessageBoxHandler handler);
    ~ScopedMessageBoxHandler();
    ScopedMessageBoxHandler(const ScopedMessageBoxHandler&) = delete;
    ScopedMessageBoxHandler& operator=(const ScopedMessageBoxHandler&) = delete;

private:
    MessageBoxHandler previous_;
};

}  // namespace LogManager
