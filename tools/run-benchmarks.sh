#!/usr/bin/env bash
# Runs every benchmark of the build under Wine; benchmarks report, they never fail on a timing.
set -u
build=$1
for bench in "$build"/benchmarks/*_bench.exe; do
    echo "== $(basename "$bench" .exe)"
    "$build/winerun" "$bench" || echo "(ended with $?)"
done
