#!/usr/bin/env bash
# Starts PROGRAM in the current desktop session and waits until its window
# titled TITLE shows the page (more distinct colours than a blank or flat
# window has), checks the window's class is the desktop entry's
# StartupWMClass, saves a screenshot, and ends the program.
#
#   paints_main_window.sh PROGRAM TITLE WM_CLASS SCREENSHOT
set -euo pipefail
program=$1 title=$2 wm_class=$3 screenshot=$4
# Page text and its antialiasing give dozens; a blank or single-colour window a handful.
painted_colours=24
# A bound on the wait only: the window normally shows within seconds.
deadline=$((SECONDS + 120))

workdir=$(mktemp -d)
cd "$workdir"
"$program" >program.log 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; rm -rf "$workdir"' EXIT

window=
colours=0
while ((SECONDS < deadline)); do
  kill -0 "$pid" 2>/dev/null || { echo "# the program exited:"; sed 's/^/#   /' program.log; exit 1; }
  # --all: every condition must hold, not any one of them.
  window=${window:-$(xdotool search --all --onlyvisible --pid "$pid" --name "^$title\$" 2>/dev/null | head -1 || true)}
  if [[ -n $window ]]; then
    colours=$(import -window "$window" png:- 2>/dev/null | identify -format '%k' - 2>/dev/null || echo 0)
    ((colours > painted_colours)) && break
  fi
  sleep 0.2
done
[[ -n $window ]] || { echo "# no visible window titled \"$title\" of pid $pid"; exit 1; }
import -window "$window" "$screenshot"
((colours > painted_colours)) || { echo "# the window shows $colours colours, not a painted page; see $screenshot"; exit 1; }

class=$(xprop -id "$window" WM_CLASS)
[[ $class == *"\"$wm_class\""* ]] || { echo "# WM_CLASS is $class, the desktop entry says $wm_class"; exit 1; }
echo "# $colours colours; screenshot $screenshot"
