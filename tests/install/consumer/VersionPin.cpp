// The library's Windows version holds for a game whatever the game included first.
#include <cstdio>

#include "Std/Scoped.h"

static_assert(_WIN32_WINNT == 0x0601, "a library header pins the Windows version");
static_assert(WINVER == 0x0601 && NTDDI_VERSION == 0x06010000, "the SDK follows the pin");
