// A game built for Windows 10 (-D_WIN32_WINNT=0x0A00 beside the package), the library's headers
// before the game's own Windows headers: it keeps its version and Windows 8's CreateFile2.
#include <windows.h>

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "logmanager/LogManager.h"

static_assert(_WIN32_WINNT == 0x0A00, "the game's version holds");
auto* newerCall = &::CreateFile2;
