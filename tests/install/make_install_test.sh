#!/usr/bin/env bash
# `make install` as a packager runs it, from fresh trees under the build's tmp folder: it builds what
# the package holds and nothing else, stages it under DESTDIR with PREFIX as its paths, never runs
# more than JOBS compilers at once across both trees, and each architecture's kelvarn2.pc gives a
# plain compiler line the whole link line of a game module.
#   tests/install/make_install_test.sh BUILD SOURCE
set -euo pipefail
build=$1 source=$2
work="$build/tmp/make-install-test"
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix" stage="$work/stage" jobs=4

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

# Nothing but the package's programs was linked: no test, fixture, demo module or benchmark (the
# symbols folders keep a copy of each program beside its debug file).
built=$(cd "$work/tree" && find . \( -path '*/CMakeFiles' -o -path '*/symbols' \) -prune -o \
        \( -name '*.exe' -o -name '*.dll' \) -print | sort | tr '\n' ' ')
if [ "$built" != "./bin/GameSetup.exe ./bin/Kelvarn2.exe ./bin/Kelvarn2Watcher.exe ./x64/bin/GameSetup.exe ./x64/bin/Kelvarn2.exe ./x64/bin/Kelvarn2Watcher.exe " ]; then
    echo "make install built more than the package holds: $built" >&2
    exit 1
fi
echo "make install builds only what the package holds: ok"

# Staged under DESTDIR, with nothing written to PREFIX itself.
test ! -e "$prefix"
staged="$stage$prefix"
test -f "$staged/include/logmanager/LogManager.h"
test -f "$staged/bin/Kelvarn2.exe" && test -f "$staged/bin/x64/Kelvarn2.exe"
test -f "$staged/lib/cmake/Kelvarn2/Kelvarn2Config.cmake"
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

# A build without CMake: the compiler, the sources, and what pkg-config says.
declare -A compiler=([x86]=i686-w64-mingw32-g++-posix [x64]=x86_64-w64-mingw32-g++-posix)
declare -A libraries=([x86]=lib [x64]=lib/x64)
for arch in x86 x64; do
    flags=$(PKG_CONFIG_PATH="$staged/${libraries[$arch]}/pkgconfig" pkg-config --cflags --libs kelvarn2)
    dll="$work/Game-$arch.dll"
    ${compiler[$arch]} -shared -o "$dll" "$source/tests/install/consumer/Game.cpp" $flags
    headers=$(x86_64-w64-mingw32-objdump -p "$dll")
    if grep -Ei 'DLL Name: (libstdc|libgcc|libwinpthread)' <<<"$headers"; then
        echo "$arch: the module linked from kelvarn2.pc needs a compiler runtime DLL" >&2
        exit 1
    fi
    grep -q '] App_Run$' <<<"$headers"
    echo "kelvarn2.pc gives a plain $arch compiler line the whole link line: ok"
done
rm -rf "$work"
