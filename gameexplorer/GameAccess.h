#pragma once

#include "Std/WindowsVersion.h"

// Asks the Game Explorer whether the current user may start the game at gdfBinaryPath (parental
// controls). Returns whether the check could be made; allowed tells the answer.
bool CheckGameAccess(const wchar_t* gdfBinaryPath, bool& allowed);
