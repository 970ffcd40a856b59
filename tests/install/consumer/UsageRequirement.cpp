// Built only through the CMake package: linking a library target defines the Windows version
// before any header, so even a file that includes no library header sees it. The package asks for
// no newer C++ than its headers need, so the game keeps the standard it chose.
#include <cstdio>

static_assert(_WIN32_WINNT == 0x0601, "the package's targets carry the Windows version");
static_assert(K2_CONSUMER_STANDARD != 17 || __cplusplus == 201703L, "the game stays on C++17");
static_assert(K2_CONSUMER_STANDARD != 20 || __cplusplus == 202002L, "the game stays on C++20");
