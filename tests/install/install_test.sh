#!/usr/bin/env bash
# Installs the library from this build (and from the 32-bit build, when given) into one prefix and
# builds a game project against the installed package for each architecture it holds: through its
# CMake package at C++17 and at C++20, each game module then run through its App_Run under Wine,
# and once by hand with plain -l flags in one order at the compiler's default standard; a consumer
# of an architecture it lacks is told so.
set -euo pipefail
build=$1 source=$2 x86_build=${3:-}
work="$build/tmp/install-test"
rm -rf "$work"
for tree in "$build" $x86_build; do
    cmake --install "$tree" --prefix "$work/prefix" >/dev/null
done
test -f "$work/prefix/include/logmanager/LogManager.h"

# Every installed header stands on its own, and none reaches for the library's internal ones.
if grep -rn '#include "[^"]*internal/' "$work/prefix/include"; then
    echo "a public header includes an internal one" >&2
    exit 1
fi
test -z "$(find "$work/prefix/include" -type d -name internal)"
# The public list names every header outside the internal/ folders, and App_Run's.
diff <( (cd "$source" && find Std stdlibrary logmanager gameexplorer -name '*.h' -not -path '*/internal/*'
         echo launcher/AppRun.h) | sort) \
    <(cd "$work/prefix/include" && find . -name '*.h' | sed 's|^\./||' | sort)
# Each on its own, in C++17 (a game studio's code base often is) and in C++20.
for standard in c++17 c++20; do
    find "$work/prefix/include" -name '*.h' -print0 | xargs -0 -P4 -I{} \
        i686-w64-mingw32-g++-posix -std=$standard -fsyntax-only -x c++ -D_WIN32_WINNT=0x0601 \
        -I"$work/prefix/include" {}
done
echo "installed headers are public and whole in C++17 and C++20: ok"

declare -A toolchain=([x86]=mingw-i686.cmake [x64]=mingw-x86_64.cmake)
declare -A format=([x86]=pei-i386 [x64]=pei-x86-64)
declare -A programs=([x86]=bin [x64]=bin/x64)
declare -A libraries=([x86]=lib [x64]=lib/x64)
declare -A compiler=([x86]=i686-w64-mingw32-g++-posix [x64]=x86_64-w64-mingw32-g++-posix)
for arch in x86 x64; do
    configure=(cmake -S "$source/tests/install/consumer"
               -DCMAKE_TOOLCHAIN_FILE="$source/cmake/${toolchain[$arch]}"
               -DCMAKE_PREFIX_PATH="$work/prefix")
    if [ ! -f "$work/prefix/lib/cmake/Kelvarn2/Kelvarn2Targets-$arch.cmake" ]; then
        if "${configure[@]}" -B "$work/consumer-$arch" >"$work/$arch.log" 2>&1; then
            echo "a $arch consumer found a package without $arch libraries" >&2
            exit 1
        fi
        grep -q "holds no $arch libraries" "$work/$arch.log"
        continue
    fi
    for standard in 17 20; do
        consumer="$work/consumer-$arch-$standard"
        "${configure[@]}" -B "$consumer" -DK2_CONSUMER_STANDARD=$standard >/dev/null
        cmake --build "$consumer" >/dev/null
        dll="$consumer/consumer_game.dll"
        [ -f "$dll" ] || dll="$consumer/libconsumer_game.dll"
        x86_64-w64-mingw32-objdump -f "$dll" | grep -q "file format ${format[$arch]}$"
        # The module runs: App_Run, called as the launcher calls it, finds the library sound.
        (cd "$consumer" && "$build/winerun" ./consumer_run.exe) | tr -d '\r' |
            grep -qx "App_Run returned 0"
        echo "installed package builds a game module for $arch in C++$standard, and it runs: ok"
    done
    test -f "$work/prefix/${programs[$arch]}/Kelvarn2.exe"
    test -f "$work/prefix/${programs[$arch]}/GameSetup.exe"

    # No group and no repeated library: each archive needs only the ones after it. No -std: the
    # compiler's default standard.
    source_dir="$source/tests/install/consumer"
    ${compiler[$arch]} -shared -static -o "$work/consumer_by_hand-$arch.dll" \
        "$source_dir/Game.cpp" "$source_dir/VersionPin.cpp" -I"$work/prefix/include" \
        -L"$work/prefix/${libraries[$arch]}" -lk2_gameexplorer -lk2_support \
        -lole32 -loleaut32 -luuid -lwbemuuid -lshlwapi -lshell32 -ladvapi32 -luser32
    echo "installed archives link by hand in one order for $arch: ok"
done
rm -rf "$work"
