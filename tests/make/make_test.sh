#!/usr/bin/env bash
# The build's entry points as a developer uses them, in fresh trees under the build's tmp folder:
# a tree configured by hand runs its CTest entries for the trees beside it as skips with a reason;
# `make configure` writes compile_commands.json, and brings a tree configured before to the
# warnings-as-errors setting of this run (CI=true or not).
#   tests/make/make_test.sh BUILD SOURCE
set -euo pipefail
build=$1 source=$2
work="$build/tmp/make-test"
rm -rf "$work"
mkdir -p "$work"
# Whatever the run around this one said.
quiet() { env -u CI -u K2_ALL_TREES -u MAKEFLAGS -u MAKELEVEL -u MFLAGS "$@" >"$work/last.log" 2>&1 ||
    { cat "$work/last.log"; exit 1; }; }

quiet cmake -S "$source" -B "$work/plain" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake"
quiet ctest --test-dir "$work/plain" -R '^(host_unittests|fuzz_.*|clang_std_unittests)$'
cat "$work/last.log"
grep -q '100% tests passed' "$work/last.log"
grep -q 'Skipped' "$work/last.log"
if grep -E 'Passed|Failed' "$work/last.log" | grep -v '100% tests passed'; then
    echo "an entry for a tree that is not there ran" >&2
    exit 1
fi
echo "a tree configured by hand skips the entries of the trees beside it: ok"

werror() { sed -n 's/^K2_WERROR:BOOL=//p' "$1/CMakeCache.txt"; }
trees=("$work/made" "$work/made/x64")
quiet make -C "$source" configure BUILD="$work/made"
for tree in "${trees[@]}"; do
    test "$(werror "$tree")" = OFF
    test -f "$tree/compile_commands.json"
done
quiet make -C "$source" configure BUILD="$work/made" CI=true
for tree in "${trees[@]}"; do test "$(werror "$tree")" = ON; done
quiet make -C "$source" configure BUILD="$work/made"
for tree in "${trees[@]}"; do test "$(werror "$tree")" = OFF; done
echo "make configure follows CI=true in trees configured before, with compile_commands.json: ok"
rm -rf "$work"
