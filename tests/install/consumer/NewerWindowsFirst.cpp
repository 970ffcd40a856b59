// The same with the game's Windows headers first.
#include <windows.h>

#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "logmanager/LogManager.h"

static_assert(_WIN32_WINNT == 0x0A00, "the game's version holds");
auto* newerCallFirst = &::CreateFile2;
