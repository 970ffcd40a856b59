#!/usr/bin/env bash
# Installs the library from this build (and from the 32-bit build, when given) into one prefix and
# builds a game against the installed package for each architecture it holds, as the README has a
# studio do it: the installed toolchain file (gcc's and clang's), kelvarn2_add_game_module for the
# five modules, at C++17 and at C++20; each game then runs under the installed Kelvarn2.exe under
# Wine, with nothing beside its modules. Also: the installed headers stand alone, the library's
# printf-style functions have their formats checked, a Windows version below the library's
# minimum is refused, the archives link by hand in one order, a consumer of an architecture the
# package lacks is told so and one without a Windows toolchain is refused. Each game links a
# middleware DLL by its import library and catches an exception; one of each architecture crashes,
# and the package's own reader reads its dump with the package's debug files.
set -euo pipefail
build=$1 source=$2 x86_build=${3:-}
# What ships, as the build lists it: the programs beside the game's modules.
shipped=($K2_SHIPPED_FILES)
shipped_programs=($(printf '%s\n' "${shipped[@]}" | grep '\.exe$'))
modules=($(printf '%s\n' "${shipped[@]}" | sed -n 's/\.dll$//p'))
work="$build/tmp/install-test"
rm -rf "$work"
for tree in "$build" $x86_build; do
    cmake --install "$tree" --prefix "$work/prefix" >/dev/null
done
prefix="$work/prefix"
package="$prefix/lib/cmake/Kelvarn2"
test -f "$prefix/include/logmanager/LogManager.h"

# The programs are installed as programs, each with its debug file; the dump reader with them.
for folder in bin bin/x64; do
    [ -d "$prefix/$folder" ] || continue
    for program in "${shipped_programs[@]}"; do
        if [ ! -x "$prefix/$folder/$program" ] || [ ! -f "$prefix/$folder/$program.debug" ]; then
            echo "$folder/$program is not installed as a program beside its debug file" >&2
            exit 1
        fi
    done
done
test -x "$prefix/bin/kelvarn2-crash-report"
echo "installed programs keep their execute bit and their debug files: ok"

# A first configure without a toolchain file is refused at find_package, naming the toolchains
# (with the machine's clang, which the native build of the tests uses too).
if cmake -S "$source/tests/install/consumer" -B "$work/native" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER=clang++ >"$work/native.log" 2>&1; then
    echo "a consumer for $(uname) found the package" >&2
    exit 1
fi
if ! tr -d '\n' <"$work/native.log" | tr -s ' ' | grep -q "builds Windows game modules only.*CMAKE_TOOLCHAIN_FILE=$package/mingw-i686.cmake"; then
    cat "$work/native.log"
    echo "a consumer without a toolchain file is not told to name one" >&2
    exit 1
fi
echo "a consumer without a Windows toolchain is refused at find_package: ok"

# Every installed header stands on its own, and none reaches for the library's internal ones.
if grep -rn '#include "[^"]*internal/' "$prefix/include"; then
    echo "a public header includes an internal one" >&2
    exit 1
fi
test -z "$(find "$prefix/include" -type d -name internal)"
# The public list names every header outside the internal/ folders, and App_Run's.
diff <( (cd "$source" && find Std stdlibrary logmanager gameexplorer -name '*.h' -not -path '*/internal/*'
         echo launcher/AppRun.h) | sort) \
    <(cd "$prefix/include" && find . -name '*.h' | sed 's|^\./||' | sort)
# Each on its own, in C++17 (a game studio's code base often is) and in C++20, with no Windows
# version named and with every format warning on.
# A header given as the file itself would be warned about its "#pragma once".
for standard in c++17 c++20; do
    (cd "$prefix/include" && find . -name '*.h' | sed 's|^\./||') | xargs -P4 -I{} sh -c \
        "echo '#include \"{}\"' | i686-w64-mingw32-g++-posix -std=$standard -fsyntax-only -x c++ \
            -Wall -Wextra -Wformat=2 -Werror -I'$prefix/include' -"
done
echo "installed headers are public and whole in C++17 and C++20: ok"

clang_target() {
    local target=$1 gcc=/usr/lib/gcc/$1/12-posix
    echo clang++ --target="$target" --sysroot=/usr/"$target" -isystem "$gcc/include/c++" \
        -isystem "$gcc/include/c++/$target"
}
declare -A compilers=(
    [gcc-x86]=i686-w64-mingw32-g++-posix [gcc-x64]=x86_64-w64-mingw32-g++-posix
    [clang-x86]="$(clang_target i686-w64-mingw32)" [clang-x64]="$(clang_target x86_64-w64-mingw32)")
archs=()
for arch in x86 x64; do
    [ -f "$package/Kelvarn2Targets-$arch.cmake" ] && archs+=("$arch")
done

# A mismatched argument of each printf-style function is a format warning under -Wall, and with
# -Werror=format the build fails; the right calls build clean. Each compiler at once.
check="$source/tests/install/checks/FormatMismatch.cpp"
mismatches=$(grep -n '// mismatch' "$check" | cut -d: -f1)
check_formats() {
    local name=$1 cxx=(${compilers[$1]} -std=c++17 -fsyntax-only -I"$prefix/include" "$check")
    local log="$work/format-$name.log"
    "${cxx[@]}" -DRIGHT -Wall -Wextra -Wformat=2 -Werror
    "${cxx[@]}" -Wall >"$log" 2>&1 || true
    for line in $mismatches; do
        if ! grep -q "FormatMismatch.cpp:$line:" "$log"; then
            cat "$log"
            echo "$name: line $line of $check brings no warning" >&2
            return 1
        fi
    done
    if grep -E '(warning|error):' "$log" |
        grep -Ev -- '-Wformat|-Wnon-pod-varargs|passes its arguments through'; then
        echo "$name: $check brings warnings of other kinds" >&2
        return 1
    fi
    if "${cxx[@]}" -Wall -Werror=format >/dev/null 2>&1; then
        echo "$name: $check builds with -Werror=format" >&2
        return 1
    fi
}
checks=()
for compiler in gcc clang; do
    check_formats $compiler-${archs[0]} &
    checks+=($!)
done
for pid in "${checks[@]}"; do wait $pid; done
echo "a mismatched format argument warns and fails -Werror=format: ok"

# The library's minimum Windows version is a minimum: below it is an error.
for arch in "${archs[@]}"; do
    if echo '#include "Std/Platform.h"' | ${compilers[gcc-$arch]} -x c++ -fsyntax-only \
        -D_WIN32_WINNT=0x0500 -I"$prefix/include" - 2>"$work/version.log"; then
        echo "$arch: a game built for Windows 2000 builds with the library" >&2
        exit 1
    fi
    grep -q "needs _WIN32_WINNT 0x0501" "$work/version.log"
done
echo "a Windows version below the library's minimum is refused: ok"

declare -A toolchain=([gcc-x86]=mingw-i686.cmake [gcc-x64]=mingw-x86_64.cmake
                      [clang-x86]=clang-i686.cmake [clang-x64]=clang-x86_64.cmake)
declare -A format=([x86]=pei-i386 [x64]=pei-x86-64)
declare -A programs=([x86]=bin [x64]=bin/x64)
declare -A libraries=([x86]=lib [x64]=lib/x64)
# The README's own game, its CMake lines and its two sources as the README gives them.
readme="$work/readme"
mkdir -p "$readme"
block() {  # the first indented block after the README line that holds $1
    awk -v start="$1" 'state && /^    / { state = 2; print substr($0, 5); next }
                       state == 2 && /^$/ { print; next } state == 2 { exit }
                       index($0, start) { state = 1 }' "$source/README.md"
}
{ echo 'cmake_minimum_required(VERSION 3.20)'; echo 'project(ReadmeGame LANGUAGES CXX)'
  block 'needs these lines after its'; } >"$readme/CMakeLists.txt"
block 'A complete minimal game' >"$readme/Game.cpp"
block 'for the four others until the game has its own' >"$readme/Module.cpp"
grep -q kelvarn2_add_game_module "$readme/CMakeLists.txt"
grep -q App_Run "$readme/Game.cpp"
grep -q DllMain "$readme/Module.cpp"

# The studio's middleware of each architecture, as a vendor ships it: the DLL and its import
# library.
for arch in "${archs[@]}"; do
    mkdir -p "$work/engine-$arch"
    ${compilers[gcc-$arch]} -shared -static -o "$work/engine-$arch/engine.dll" \
        "$source/tests/install/middleware/Engine.cpp" -Wl,--out-implib,"$work/engine-$arch/libengine.dll.a"
done

# Every combination at once, each a configure and a build of its own, and the README's game.
builds=()
for arch in x86 x64; do
    if [ ! -f "$package/Kelvarn2Targets-$arch.cmake" ]; then
        if cmake -S "$source/tests/install/consumer" -B "$work/consumer-$arch" \
            -DCMAKE_TOOLCHAIN_FILE="$source/cmake/${toolchain[gcc-$arch]}" \
            -DCMAKE_PREFIX_PATH="$prefix" >"$work/$arch.log" 2>&1; then
            echo "a $arch consumer found a package without $arch libraries" >&2
            exit 1
        fi
        grep -q "holds no $arch libraries" "$work/$arch.log"
        continue
    fi
    for compiler in gcc clang; do
        for standard in 17 20; do
            name="$compiler-$arch-$standard"
            (cmake -S "$source/tests/install/consumer" -B "$work/$name" \
                 -DCMAKE_TOOLCHAIN_FILE="$package/${toolchain[$compiler-$arch]}" \
                 -DCMAKE_PREFIX_PATH="$prefix" -DK2_CONSUMER_STANDARD=$standard \
                 -DK2_CONSUMER_ENGINE="$work/engine-$arch" &&
             cmake --build "$work/$name") >"$work/$name.log" 2>&1 &
            builds+=("$name:$!")
        done
    done
done
if [ ${#archs[@]} -gt 0 ]; then
    name="readme-${archs[0]}"
    (cmake -S "$readme" -B "$work/$name" -DCMAKE_TOOLCHAIN_FILE="$package/${toolchain[gcc-${archs[0]}]}" \
         -DCMAKE_PREFIX_PATH="$prefix" && cmake --build "$work/$name") >"$work/$name.log" 2>&1 &
    builds+=("$name:$!")
fi
for entry in "${builds[@]}"; do
    if ! wait "${entry#*:}"; then
        cat "$work/${entry%%:*}.log"
        echo "the game of ${entry%%:*} does not build" >&2
        exit 1
    fi
done

for entry in "${builds[@]}"; do
    name=${entry%%:*} arch=$(echo "${entry%%:*}" | cut -d- -f2)
    # Only what a studio ships: the programs and the five modules, no runtime DLL beside them.
    game="$work/$name-game"
    mkdir "$game"
    for program in "${shipped_programs[@]}"; do
        cp "$prefix/${programs[$arch]}/$program" "$game/"
    done
    for module in "${modules[@]}"; do
        headers=$(x86_64-w64-mingw32-objdump -f -p "$work/$name/$module.dll")
        grep -q "file format ${format[$arch]}$" <<<"$headers"
        if grep -Ei 'DLL Name: (libstdc|libgcc|libwinpthread)' <<<"$headers"; then
            echo "$name: $module.dll needs a compiler runtime DLL" >&2
            exit 1
        fi
        cp "$work/$name/$module.dll" "$game/"
    done
    if [[ $name != readme-* ]]; then
        grep -q 'DLL Name: engine.dll' <(x86_64-w64-mingw32-objdump -p "$game/Game.dll")
        cp "$work/engine-$arch/engine.dll" "$game/"
    fi
    code=0
    (cd "$game" && "$build/winerun" ./Kelvarn2.exe) || code=$?
    # Every module logs into the executable's log, under the launcher's names, whatever names the
    # module's own copy of the library would use on its own.
    log="$game/profile/k2_Debug.log" expected=': sound$'
    if [[ $name == readme-* ]]; then
        expected='The game runs in .*, started as .*Kelvarn2.exe'
    fi
    if [ -e "$game/profile/consumer_Debug.log" ]; then
        echo "$name: Game.dll wrote a log of its own beside the launcher's" >&2
        exit 1
    fi
    if [ $code -ne 0 ] || ! tr -d '\r' <"$log" | grep -q "$expected"; then
        echo "$name: Kelvarn2.exe ended with $code" >&2
        cat "$log" >&2 || true
        exit 1
    fi
    echo "a game built as the README says, $name, runs under Kelvarn2.exe: ok"
done

# A player's crash, read as a studio reads it: the package's reader, the game's own build folder
# for Game.dll's names, the package's debug files for the launcher's, no build tree.
for arch in "${archs[@]}"; do
    name="gcc-$arch-17" game="$work/gcc-$arch-17-game"
    code=0
    (cd "$game" && "$build/winerun" ./Kelvarn2.exe --crash) || code=$?
    dump=$(find "$game/profile/crashes" -name '*.dmp' | head -n 1)
    if [ $code -ne 5 ] || [ -z "$dump" ]; then
        echo "$name: the crashing game ended with $code and left no dump" >&2
        exit 1
    fi
    if ! tr -d '\r' <"${dump%.dmp}.txt" | grep -qx 'game version: 3.1.4-consumer'; then
        cat "${dump%.dmp}.txt" >&2
        echo "$name: the report does not name the game's version" >&2
        exit 1
    fi
    # The prefix winerun runs the game in: the caller's own, else the build's.
    report=$(cd / && WINEPREFIX="${K2_PREFIX:-$build/wineprefix}" \
             "$prefix/bin/kelvarn2-crash-report" --symbols "$work/$name" "$dump") || {
        echo "$name: the package's reader fails on the dump" >&2
        exit 1
    }
    for frame in 'Game\.dll\+0x[0-9a-f]+  App_Run .*Game\.cpp:[0-9]+' \
                 'Kelvarn2\.exe\+0x[0-9a-f]+  RunStartUp.*Launcher\.cpp:[0-9]+'; do
        if ! grep -Eq "$frame" <<<"$report"; then
            echo "$report"
            echo "$name: the report has no frame $frame" >&2
            exit 1
        fi
    done
    echo "the package's reader names a $arch dump's frames with the package's debug files: ok"
done

# The C++ runtime's failures, in every game built from the package and in one linked by the
# kelvarn2.pc line: reported as what they are, and the game ends with exit code 3. Each game's in a
# Wine prefix of its own (a copy of the build's), all at once: one prefix runs one game at a time.
runtime_failure() {  # name, game folder, argument, the report's first words
    local code=0 line text
    rm -rf "$2/profile"
    (cd "$2" && K2_PREFIX="$work/prefix-$1" "$build/winerun" ./Kelvarn2.exe "$3") || code=$?
    line=$(tr -d '\r' <"$2/profile/k2_Error.log" 2>/dev/null | grep 'Crash report: ' || true)
    text=$(find "$2/profile/crashes" -name '*.txt' -exec head -n 1 {} + 2>/dev/null | tr -d '\r')
    if [ $code -ne 3 ] || [[ $line != *"Crash report: $4, "* ]] ||
        [[ $text != "Crash report: $4, "* ]]; then
        echo "$1 $3: ended with $code, line \"$line\", text \"$text\"" >&2
        exit 1
    fi
}
runtime_failures() {  # name: the pure virtual call, and the exception where the game throws one
    runtime_failure "$1" "$work/$1-game" --purecall "pure virtual call"
    case $1 in
    gcc-*-17 | clang-*-17 | pc-*)
        runtime_failure "$1" "$work/$1-game" --throw \
            "uncaught exception std::runtime_error \"the consumer's map is broken\"" ;;
    esac
}
for arch in "${archs[@]}"; do
    game="$work/pc-$arch-game" source_dir="$source/tests/install/consumer"
    cp -r "$work/gcc-$arch-17-game" "$game"
    eval "flags=($(PKG_CONFIG_PATH="$prefix/${libraries[$arch]}/pkgconfig" pkg-config --cflags --libs kelvarn2))"
    ${compilers[gcc-$arch]} -shared -o "$game/Game.dll" -DK2_CONSUMER_ENGINE \
        "$source_dir/Game.cpp" "$source_dir/VersionPin.cpp" "${flags[@]}" \
        -L"$work/engine-$arch" -lengine
done
failures=()
for name in $(printf '%s\n' "${builds[@]%%:*}" | grep -v '^readme-') $(printf 'pc-%s\n' "${archs[@]}"); do
    runtime_failures "$name" >"$work/$name-failures.log" 2>&1 &
    failures+=("$name:$!")
done
for entry in "${failures[@]}"; do
    if ! wait "${entry#*:}"; then
        cat "$work/${entry%%:*}-failures.log" >&2
        exit 1
    fi
done
echo "a pure virtual call and an uncaught exception in games built from the package are reported: ok"

# A Game.dll whose App_Run is not exported by its C name does not build.
if [ ${#archs[@]} -gt 0 ]; then
    cmake -S "$source/tests/install/consumer" -B "$work/no-export" \
        -DCMAKE_TOOLCHAIN_FILE="$package/${toolchain[gcc-${archs[0]}]}" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS=-DK2_CONSUMER_HIDES_APP_RUN >/dev/null
    if cmake --build "$work/no-export" --target Game >"$work/no-export.log" 2>&1; then
        echo "a Game.dll without App_Run builds" >&2
        exit 1
    fi
    grep -q "Game.dll does not export App_Run" "$work/no-export.log"
    test ! -f "$work/no-export/Game.dll"
    echo "a Game.dll that exports no App_Run fails its build: ok"
fi

for arch in "${archs[@]}"; do
    test -f "$prefix/${programs[$arch]}/GameSetup.exe"
    # No group and no repeated library: each archive needs only the ones after it. No -std: the
    # compiler's default standard.
    source_dir="$source/tests/install/consumer"
    ${compilers[gcc-$arch]} -shared -static -o "$work/consumer_by_hand-$arch.dll" \
        "$source_dir/Game.cpp" "$source_dir/VersionPin.cpp" -I"$prefix/include" \
        -L"$prefix/${libraries[$arch]}" -lk2_gameexplorer -lk2_support \
        -lole32 -loleaut32 -luuid -lwbemuuid -lshlwapi -lshell32 -ladvapi32 -luser32
    echo "installed archives link by hand in one order for $arch: ok"
done
rm -rf "$work"
