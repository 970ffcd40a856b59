#!/usr/bin/env bash
# `make install` as a packager runs it, from fresh trees under the build's tmp folder: it builds what
# the package holds and nothing else, stages it under DESTDIR with PREFIX as its paths (a folder
# with spaces in its name), never runs more than JOBS compilers at once across both trees, and
# each architecture's kelvarn2.pc gives a plain compiler line the whole link line of a game module
# that also links its middleware by import library. Then `make installer` in the same trees with a
# studio's own modules: the setup ships those, and the demo's are not built.
#   tests/install/make_install_test.sh BUILD SOURCE
set -euo pipefail
build=$1 source=$2
work="$build/tmp/make-install-test"
rm -rf "$work"
mkdir -p "$work"
prefix="$work/my games/k2" stage="$work/stage" jobs=4

# Every compiler of the build starts through this, which counts how many run at once.
cat >"$work/count" <<EOF
#!/usr/bin/env bash
exec 9>>"$work/count.lock"
flock 9; now=\$(( \$(cat "$work/running" 2>/dev/null || echo 0) + 1 )); echo \$now >"$work/running"
[ \$now -le \$(cat "$work/most" 2>/dev/null || echo 0) ] || echo \$now >"$work/most"; flock -u 9
code=0; "\$@" || code=\$?
flock 9; echo \$(( \$(cat "$work/running") - 1 )) >"$work/running"; flock -u 9
exit \$code
EOF
chmod +x "$work/count"

env -u CI -u K2_ALL_TREES -u MAKEFLAGS -u MAKELEVEL -u MFLAGS \
    CMAKE_C_COMPILER_LAUNCHER="$work/count" CMAKE_CXX_COMPILER_LAUNCHER="$work/count" \
    make -C "$source" install BUILD="$work/tree" PREFIX="$prefix" DESTDIR="$stage" JOBS=$jobs \
    >"$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }

# Nothing but the package's programs (as the build lists what ships) was linked: no test,
# fixture, demo module or benchmark (the symbols folders keep a copy of each program beside its
# debug file).
built=$(cd "$work/tree" && find . \( -path '*/CMakeFiles' -o -path '*/symbols' \) -prune -o \
        \( -name '*.exe' -o -name '*.dll' \) -print | sort)
expected=$(for tree in bin x64/bin; do
               for name in $K2_SHIPPED_FILES; do [[ $name != *.exe ]] || echo "./$tree/$name"; done
           done | sort)
if [ "$built" != "$expected" ]; then
    echo "make install built other than the package holds: $built" >&2
    exit 1
fi
echo "make install builds only what the package holds: ok"

# Staged under DESTDIR, with nothing written to PREFIX itself.
test ! -e "$prefix"
staged="$stage$prefix"
test -f "$staged/include/logmanager/LogManager.h"
test -f "$staged/bin/Kelvarn2.exe" && test -f "$staged/bin/x64/Kelvarn2.exe"
test -f "$staged/lib/cmake/Kelvarn2/Kelvarn2Config.cmake"
for program in $(for name in $K2_SHIPPED_FILES; do [[ $name != *.exe ]] || echo "bin/$name bin/x64/$name"; done) \
        bin/kelvarn2-crash-report; do
    test -x "$staged/$program" || { echo "$program is staged without its execute bit" >&2; exit 1; }
done
if grep -rl "$stage" "$staged/lib/cmake/Kelvarn2" "$staged/lib/pkgconfig" "$staged/lib/x64/pkgconfig"; then
    echo "the staged package names its staging folder" >&2
    exit 1
fi
echo "make install stages under DESTDIR for PREFIX: ok"

most=$(cat "$work/most")
if [ "$most" -gt $jobs ]; then
    echo "JOBS=$jobs ran $most compilers at once" >&2
    exit 1
fi
echo "JOBS=$jobs ran at most $most compilers at once across both trees: ok"

# A build without CMake: the compiler, the sources, what pkg-config says (which escapes the spaces
# of the prefix as a shell reads them), then the middleware's import library.
declare -A compiler=([x86]=i686-w64-mingw32-g++-posix [x64]=x86_64-w64-mingw32-g++-posix)
declare -A libraries=([x86]=lib [x64]=lib/x64)
for arch in x86 x64; do
    eval "flags=($(PKG_CONFIG_PATH="$staged/${libraries[$arch]}/pkgconfig" pkg-config --cflags --libs kelvarn2))"
    engine="$work/engine-$arch"
    mkdir -p "$engine"
    ${compiler[$arch]} -shared -static -o "$engine/engine.dll" \
        "$source/tests/install/middleware/Engine.cpp" -Wl,--out-implib,"$engine/libengine.dll.a"
    dll="$work/Game-$arch.dll"
    ${compiler[$arch]} -shared -o "$dll" -DK2_CONSUMER_ENGINE \
        "$source/tests/install/consumer/Game.cpp" "${flags[@]}" -L"$engine" -lengine
    headers=$(x86_64-w64-mingw32-objdump -p "$dll")
    if grep -Ei 'DLL Name: (libstdc|libgcc|libwinpthread)' <<<"$headers"; then
        echo "$arch: the module linked from kelvarn2.pc needs a compiler runtime DLL" >&2
        exit 1
    fi
    grep -q '] App_Run$' <<<"$headers"
    grep -q 'DLL Name: engine.dll' <<<"$headers"
    echo "kelvarn2.pc gives a plain $arch compiler line the whole link line, middleware too: ok"
done

# The studio's own five modules, in a folder of its own, go into the setup.
modules="$work/studio modules"
mkdir -p "$modules"
cp "$work/Game-x86.dll" "$modules/Game.dll"
for module in pf ps mss features; do
    ${compiler[x86]} -shared -o "$modules/$module.dll" -I"$staged/include" \
        "$source/tests/install/consumer/Module.cpp"
done
env -u CI -u K2_ALL_TREES -u MAKEFLAGS -u MAKELEVEL -u MFLAGS \
    make -C "$source" installer BUILD="$work/tree" GAME_MODULES="$modules" JOBS=$jobs \
    >"$work/installer.log" 2>&1 || { cat "$work/installer.log"; exit 1; }
if [ -n "$(find "$work/tree/bin" -name '*.dll')" ]; then
    echo "make installer with the studio's modules built the demo's" >&2
    exit 1
fi
# Installed silently in a Wine prefix of the test's own (a copy of the build's), it holds the
# studio's modules.
wineprefix="$work/wineprefix"
"$source/tools/wineprefix.sh" "$wineprefix" "$build/wineprefix"
setup=$(find "$work/tree/installer" -maxdepth 1 -name 'Kelvarn2-Setup-*.exe')
WINEPREFIX="$wineprefix" WINEDEBUG=-all env -u DISPLAY wine "$setup" /S
installed="$wineprefix/drive_c/Program Files (x86)/Kelvarn 2"
for name in $K2_SHIPPED_FILES; do
    [[ $name != *.dll ]] || cmp "$modules/$name" "$installed/$name"
done
WINEPREFIX="$wineprefix" wineserver -k || true
echo "make installer GAME_MODULES=<folder> ships the studio's modules: ok"
rm -rf "$work"
