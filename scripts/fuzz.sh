#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang and runs each for a
# bounded time from its seed corpus. Fails on any crash, leak or sanitizer
# report. Prints each target's executions.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null

work=$(mktemp -d /tmp/parlevo-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
for seeds in tests/fuzz/corpus/*/; do
  target=$(basename "$seeds")
  # New finds go to a scratch folder; the repository keeps its small seeds.
  mkdir -p "$work/$target"
  log="$work/$target.log"
  if build-fuzz/"fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$work/" "$work/$target" "$seeds" >"$log" 2>&1; then
    runs=$(grep -o 'Done [0-9]* runs' "$log" | grep -o '[0-9]*' || echo '?')
    echo "fuzz_$target: $runs executions in ${seconds} s, no crash"
  else
    echo "fuzz_$target: FAILED"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
