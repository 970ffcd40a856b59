// A game that names no Windows version, with a library header first, gets the library's minimum
// (with a C or C++ header first it gets mingw-w64's 0x0A00, which is newer).
#include "Std/Platform.h"

static_assert(_WIN32_WINNT == 0x0501, "a library header gives its minimum when nothing is named");
static_assert(WINVER == 0x0501 && NTDDI_VERSION == 0x05010000, "the SDK follows it");
