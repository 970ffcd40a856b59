#!/usr/bin/env bash
# Runs the fuzz harnesses of a native host build, each for SECONDS and at most JOBS (never more
# than the cores) at a time, over its seed corpus tests/fuzz/corpus/<name>/ and what earlier runs
# found (HOST/fuzz-corpus/<name>/). Fails when a harness finds a fault; its input is kept as
# HOST/fuzz-crashes/<name>-crash-..., or with --reproducers beside the seeds, so that `make test`
# replays it until it is mended and has a named regression case.
#   tools/fuzz.sh [--reproducers] HOST SECONDS JOBS [NAME...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
reproducers=false
if [ "${1:-}" = --reproducers ]; then reproducers=true; shift; fi
host="$(cd "$1" && pwd)" seconds="$2" jobs="$3"
shift 3
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  names=($(sed -n 's/^set(K2_FUZZERS \(.*\))$/\1/p' "$root/tests/host/Sources.cmake"))
fi
cores="$(nproc)"
[ "$jobs" -le "$cores" ] || jobs="$cores"

run() {
  local name="$1" seeds="$root/tests/fuzz/corpus/$1" found="$host/fuzz-corpus/$1"
  local crashes="$host/fuzz-crashes/$name-"
  $reproducers && crashes="$seeds/"
  mkdir -p "$found" "$host/fuzz-crashes" "$host/fuzz-logs"
  if "$host/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes" "$found" "$seeds" > "$host/fuzz-logs/$name.log" 2>&1; then
    echo "fuzz_$name: $(grep -E '^#[0-9]+.*DONE' "$host/fuzz-logs/$name.log" | tail -1)"
  else
    echo "fuzz_$name: FAILED, see $host/fuzz-logs/$name.log"
    grep -E 'ERROR|check failed|runtime error|Test unit written' "$host/fuzz-logs/$name.log" | head -5
    return 1
  fi
}
export -f run
export host root seconds reproducers
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run {}'
