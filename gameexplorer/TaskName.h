// The task-name rule, plain text with no platform calls.
#pragma once

#include "Std/WindowsVersion.h"

namespace GameExplorer {

// Whether name, with ".lnk" appended, is one valid file name in a folder: no separator, drive
// colon or other reserved character, no device name (NUL, COM0, CONIN$, "con.txt"), no trailing dot
// or blank, no "..", and short enough for one path component.
bool IsTaskFileName(const wchar_t* name);

}  // namespace GameExplorer
