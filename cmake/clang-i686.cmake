# The second compiler for the Windows build: the machine's clang targeting 32-bit mingw-w64, with
# the same mingw-w64 headers, libstdc++ and runtime libraries as cmake/mingw-i686.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(K2_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw.cmake)
