#!/usr/bin/env bash
# Installs the library from this build and builds a game project against the installed package.
set -euo pipefail
build=$1 source=$2
work="$build/tmp/install-test"
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/tests/install/consumer" -B "$work/consumer" \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
test -f "$work/consumer/consumer_game.dll" || test -f "$work/consumer/libconsumer_game.dll"
test -f "$work/prefix/bin/Kelvarn2.exe"
test -f "$work/prefix/bin/GameSetup.exe"
test -f "$work/prefix/include/logmanager/LogManager.h"
rm -rf "$work"
echo "installed package builds a game module: ok"
