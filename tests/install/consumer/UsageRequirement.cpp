// Built only through the CMake package: linking a library target names no Windows version, so a
// file that includes no library header keeps mingw-w64's own. The package asks for no newer C++
// than its headers need, so the game keeps the standard it chose.
#include <cstdio>

static_assert(_WIN32_WINNT == 0xA00, "the package's targets leave the Windows version to the game");
static_assert(K2_CONSUMER_STANDARD != 17 || __cplusplus == 201703L, "the game stays on C++17");
static_assert(K2_CONSUMER_STANDARD != 20 || __cplusplus == 202002L, "the game stays on C++20");
