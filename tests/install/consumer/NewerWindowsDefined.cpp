// The same with the version defined in the game's source, before the library's headers, which
// include <windows.h> for it.
#define _WIN32_WINNT 0x0A00
#include "Std/FileUtils.h"
#include "Std/Scoped.h"
#include "logmanager/LogManager.h"

static_assert(_WIN32_WINNT == 0x0A00, "the game's version holds");
auto* newerCallDefined = &::CreateFile2;
