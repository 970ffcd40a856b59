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
# -B: GCC's own start files, not mingw-w64's crtbegin.o and crtend.o, which clang finds first. On
# i686 libgcc unwinds by DWARF tables that a module's crtbegin.o must register as it loads
# (__register_frame_info); mingw-w64's registers none, and no exception of the module can then be
# caught. x86_64 unwinds by the image's own tables and takes GCC's files as gcc does.
# -pthread puts winpthread among the runtime libraries, which libstdc++ and libgcc_eh need.
# Nothing here is static: the project's programs and the package's targets ask for that.
set(K2_MINGW_LINK "-fuse-ld=lld -L${K2_MINGW_GCC} -B${K2_MINGW_GCC} -pthread")
set(CMAKE_EXE_LINKER_FLAGS_INIT ${K2_MINGW_LINK})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${K2_MINGW_LINK})

set(CMAKE_FIND_ROOT_PATH /usr/${K2_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
