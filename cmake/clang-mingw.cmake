# The machine's clang as a compiler for mingw-w64's Windows target K2_MINGW_TARGET, which the
# including toolchain file names, with the same mingw-w64 headers, libstdc++ and runtime libraries
# as the gcc of that target.
set(K2_MINGW_GCC /usr/lib/gcc/${K2_MINGW_TARGET}/12-posix)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${K2_MINGW_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${K2_MINGW_TARGET})
set(CMAKE_SYSROOT /usr/${K2_MINGW_TARGET})
set(CMAKE_RC_COMPILER ${K2_MINGW_TARGET}-windres)

# clang does not find the posix-thread GCC's libstdc++ by itself.
set(CMAKE_CXX_FLAGS_INIT "-isystem ${K2_MINGW_GCC}/include/c++ -isystem ${K2_MINGW_GCC}/include/c++/${K2_MINGW_TARGET}")
# lld: GNU ld warns on every type-name string, which GCC's libstdc++ writes one byte longer.
# -pthread puts winpthread among the runtime libraries, which libstdc++ and libgcc_eh need.
set(K2_MINGW_LINK "-fuse-ld=lld -L${K2_MINGW_GCC} -static -pthread")
set(CMAKE_EXE_LINKER_FLAGS_INIT ${K2_MINGW_LINK})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${K2_MINGW_LINK})

set(CMAKE_FIND_ROOT_PATH /usr/${K2_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
