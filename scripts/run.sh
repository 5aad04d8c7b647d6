#!/usr/bin/env bash
# Installs everything, builds and starts Parlevo. Without a display it starts it
# in a headless session, saves a screenshot of the main window and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

if [[ -n "${DISPLAY:-}" ]]; then
  exec build/parlevo
fi

shot="$PWD/test-artifacts/screenshots/main-window.png"
mkdir -p "$(dirname "$shot")"
tests/session.sh bash -c '
  build/parlevo & app=$!
  for _ in $(seq 150); do
    window=$(xdotool search --sync --onlyvisible --name "^Parlevo$" 2>/dev/null | head -n1) && [[ -n $window ]] && break
    sleep 0.2
  done
  sleep 3 # let the page render
  import -window "$window" "$1"
  kill "$app"; wait "$app" 2>/dev/null || true
' run "$shot"
echo "Parlevo started headless; screenshot of the main window: $shot"
