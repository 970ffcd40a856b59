// Narrow text of the system code page, widened for the wide operations of the Game Explorer code.
#pragma once

#include <string>

namespace GameExplorer::internal {

// The text up to its NUL, whole; null gives empty text. Not StrUtils::ANSIToWide: that one converts
// through a process-wide scratch buffer for one thread at a time, in the thread's code page, while
// an installer may register from any thread and the Game Explorer reads the system code page.
std::wstring FromAnsi(const char* text);

}  // namespace GameExplorer::internal
