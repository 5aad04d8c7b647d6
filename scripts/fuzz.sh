#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang and runs them. Fails on
# any crash, leak or sanitizer report.
#
#   scripts/fuzz.sh                    the check the test command runs: each target
#                                      replays its whole seed corpus (tests/fuzz/corpus),
#                                      then tries a fixed number of inputs from a fixed
#                                      seed, so that a run passes or fails the same way
#                                      every time
#   scripts/fuzz.sh --explore MINUTES  open-ended search, MINUTES per target from a
#                                      random seed; crashing inputs land in
#                                      test-artifacts/fuzz/: mend the fault, then add the
#                                      input to the target's corpus folder
#
# PARLEVO_FUZZ_BUILD_DIR: where the targets are built (build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

# Inputs per target after its corpus: about 10 s for the slowest on a loaded CI machine.
readonly fixed_runs=100000
readonly fixed_seed=1

usage() {
  echo "usage: scripts/fuzz.sh [--explore MINUTES]" >&2
  exit 2
}

explore_minutes=
case $# in
  0) ;;
  2) [[ $1 == --explore && $2 =~ ^[1-9][0-9]*$ ]] || usage; explore_minutes=$2 ;;
  *) usage ;;
esac

build=${PARLEVO_FUZZ_BUILD_DIR:-build-fuzz}
cmake -S tests/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

work=$(mktemp -d /tmp/parlevo-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
if [[ -n $explore_minutes ]]; then
  findings=test-artifacts/fuzz
  mkdir -p "$findings"
  bounds=(-max_total_time=$((explore_minutes * 60)) -artifact_prefix="$findings/")
else
  bounds=(-seed=$fixed_seed -runs=$fixed_runs -artifact_prefix="$work/")
fi

status=0
for seeds in tests/fuzz/corpus/*/; do
  target=$(basename "$seeds")
  # New inputs go to a scratch folder; the repository keeps its small seeds.
  mkdir -p "$work/$target"
  log="$work/$target.log"
  if "$build/fuzz_$target" "${bounds[@]}" -rss_limit_mb=2048 -timeout=10 \
    "$work/$target" "$seeds" >"$log" 2>&1; then
    runs=$(grep -o 'Done [0-9]* runs' "$log" | grep -o '[0-9]*' || echo '?')
    echo "fuzz_$target: $runs executions, no crash"
  else
    echo "fuzz_$target: FAILED"
    tail -n 40 "$log"
    status=1
  fi
done
if ((status)) && [[ -n $explore_minutes ]]; then
  echo "Crashing inputs are in $findings/; reproduce one with $build/fuzz_TARGET FILE"
fi
exit $status
