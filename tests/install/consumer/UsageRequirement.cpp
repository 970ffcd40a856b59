// Built only through the CMake package: linking a library target defines the Windows version
// before any header, so even a file that includes no library header sees it.
#include <cstdio>

static_assert(_WIN32_WINNT == 0x0601, "the package's targets carry the Windows version");
