#!/bin/sh
# Runs a test whose program another build tree makes (build/host, build/clang): `make test` builds
# those trees beside the 32-bit one, a plain CMake tree has none. Without the program the test is
# skipped with the reason, unless K2_ALL_TREES is set (`make test` sets it), where it fails.
#   tools/beside-tree.sh PROGRAM COMMAND...
program=$1
shift
if [ ! -x "$program" ]; then
    if [ -n "${K2_ALL_TREES:-}" ]; then
        echo "missing: $program (the tree beside this one did not build it)"
        exit 1
    fi
    echo "skipped: $program is not built here; \`make test\` builds the tree beside this one"
    exit 77
fi
exec "$@"
