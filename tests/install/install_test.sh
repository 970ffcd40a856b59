#!/usr/bin/env bash
# Installs the library from this build (and from the 32-bit build, when given) into one prefix and
# builds a game project against the installed package for each architecture it holds; a consumer
# of an architecture it lacks is told so.
set -euo pipefail
build=$1 source=$2 x86_build=${3:-}
work="$build/tmp/install-test"
rm -rf "$work"
for tree in "$build" $x86_build; do
    cmake --install "$tree" --prefix "$work/prefix" >/dev/null
done
test -f "$work/prefix/include/logmanager/LogManager.h"

declare -A toolchain=([x86]=mingw-i686.cmake [x64]=mingw-x86_64.cmake)
declare -A format=([x86]=pei-i386 [x64]=pei-x86-64)
declare -A programs=([x86]=bin [x64]=bin/x64)
for arch in x86 x64; do
    consumer="$work/consumer-$arch"
    configure=(cmake -S "$source/tests/install/consumer" -B "$consumer"
               -DCMAKE_TOOLCHAIN_FILE="$source/cmake/${toolchain[$arch]}"
               -DCMAKE_PREFIX_PATH="$work/prefix")
    if [ ! -f "$work/prefix/lib/cmake/Kelvarn2/Kelvarn2Targets-$arch.cmake" ]; then
        if "${configure[@]}" >"$work/$arch.log" 2>&1; then
            echo "a $arch consumer found a package without $arch libraries" >&2
            exit 1
        fi
        grep -q "holds no $arch libraries" "$work/$arch.log"
        continue
    fi
    "${configure[@]}" >/dev/null
    cmake --build "$consumer" >/dev/null
    dll="$consumer/consumer_game.dll"
    [ -f "$dll" ] || dll="$consumer/libconsumer_game.dll"
    x86_64-w64-mingw32-objdump -f "$dll" | grep -q "file format ${format[$arch]}$"
    test -f "$work/prefix/${programs[$arch]}/Kelvarn2.exe"
    test -f "$work/prefix/${programs[$arch]}/GameSetup.exe"
    echo "installed package builds a game module for $arch: ok"
done
rm -rf "$work"
