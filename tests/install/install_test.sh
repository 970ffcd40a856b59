#!/usr/bin/env bash
# Installs the library from this build and builds a game project against the installed package,
# once through its CMake package and once by hand with plain -l flags in one order.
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
echo "installed package builds a game module: ok"

# Every installed header stands on its own, and none reaches for the library's internal ones.
if grep -rn '#include "[^"]*internal/' "$work/prefix/include"; then
    echo "a public header includes an internal one" >&2
    exit 1
fi
test -z "$(find "$work/prefix/include" -type d -name internal)"
# The public list names every header outside the internal/ folders.
diff <(cd "$source" && find Std stdlibrary logmanager gameexplorer -name '*.h' -not -path '*/internal/*' | sort) \
    <(cd "$work/prefix/include" && find . -name '*.h' | sed 's|^\./||' | sort)
find "$work/prefix/include" -name '*.h' -print0 | xargs -0 -P4 -I{} \
    i686-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -x c++ -D_WIN32_WINNT=0x0601 \
    -I"$work/prefix/include" {}
echo "installed headers are public and whole: ok"

# No group and no repeated library: each archive needs only the ones after it.
consumer="$source/tests/install/consumer"
i686-w64-mingw32-g++-posix -std=c++20 -shared -static -o "$work/consumer_by_hand.dll" \
    "$consumer/Game.cpp" "$consumer/VersionPin.cpp" -I"$work/prefix/include" -L"$work/prefix/lib" \
    -lk2_gameexplorer -lk2_support \
    -lole32 -loleaut32 -luuid -lwbemuuid -lshlwapi -lshell32 -ladvapi32 -luser32
rm -rf "$work"
echo "installed archives link by hand in one order: ok"
