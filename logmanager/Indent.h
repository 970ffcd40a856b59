// The indentation text of the debug lines.
#pragma once

#include "Std/WindowsVersion.h"

// Four blanks per level; the pointer is valid until the next change of level. One indentation for
// the whole process: it expects one thread at a time.
void IncreaseIndent();
void DecreaseIndent();
const char* GetIndent();
