# The second compiler for the Windows build: the machine's clang targeting 64-bit mingw-w64, with
# the same mingw-w64 headers, libstdc++ and runtime libraries as cmake/mingw-x86_64.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(K2_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw.cmake)
