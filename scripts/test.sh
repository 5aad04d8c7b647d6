#!/usr/bin/env bash
# Installs everything, builds, and runs every test suite: host unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, host tests that need a desktop
# session, libFuzzer targets for a bounded time, view unit tests, browser tests
# in Chromium, the end-to-end tests of the real binary, and the Debian package.
# Exits non-zero when any suite fails.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1

jobs=$(nproc)
echo "== build (release, with tests)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build build -j"$jobs" || exit 1
echo "== build (sanitizers, host unit tests)"
unit_targets=(parlevo_unit_tests parlevo_capture_tests parlevo_services_tests parlevo_provider_tests)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPARLEVO_SANITIZE=ON >/dev/null \
  && cmake --build build-asan -j"$jobs" --target "${unit_targets[@]}" || exit 1

passed=0
failed=0
failures=()
suite() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
suite "host unit tests (sanitizers)" ctest --test-dir build-asan -L unit --output-on-failure
unset ASAN_OPTIONS UBSAN_OPTIONS
suite "host session tests (X11, keyring, portal)" tests/session.sh ctest --test-dir build -LE "unit|wayland" --output-on-failure
suite "host session tests (Wayland)" tests/wayland/session.sh ctest --test-dir build -L wayland --output-on-failure
suite "fuzzers (seed corpus, fixed seed)" scripts/fuzz.sh
suite "view lint" npm run --silent lint
suite "view type check" npm run --silent typecheck
suite "view unit tests" npx vitest run
suite "browser tests" npm run --silent test:browser
suite "end-to-end tests" tests/session.sh npm run --silent test:e2e
suite "end-to-end tests (Wayland)" tests/wayland/session.sh npm run --silent test:wayland
suite "end-to-end tests (GNOME)" tests/gnome/session.sh node --test --test-concurrency=1 tests/gnome/
suite "end-to-end tests (KDE Plasma)" tests/kde/session.sh node --test --test-concurrency=1 tests/kde/
suite "package" tests/package/check.sh

((failed)) && printf 'Failed suites: %s\n' "${failures[*]}"
echo "Summary: $passed passed, $failed failed"
((failed == 0))
