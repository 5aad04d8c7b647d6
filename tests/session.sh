#!/usr/bin/env bash
# Runs a command inside a throwaway desktop session: Xvfb, the openbox window
# manager, a D-Bus session bus and an unlocked gnome-keyring, all with a private
# HOME. Everything it starts is stopped when the command ends.
#
#   tests/session.sh COMMAND [ARGS...]
#
# PARLEVO_SCREEN sets the screen as Xvfb takes it (default 1920x1080x24).
set -euo pipefail

if [[ "${PARLEVO_IN_SESSION:-}" == 1 ]]; then
  exec "$@"
fi

session_dir=$(mktemp -d /tmp/parlevo-session.XXXXXX)
export HOME="$session_dir/home" XDG_RUNTIME_DIR="$session_dir/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$session_dir"
}
trap cleanup EXIT

# A free display number.
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
export DISPLAY=":$display"
Xvfb "$DISPLAY" -screen 0 "${PARLEVO_SCREEN:-1920x1080x24}" -nolisten tcp -noreset >"$session_dir/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "session.sh: Xvfb did not start" >&2; cat "$session_dir/xvfb.log" >&2; exit 1; }

openbox --sm-disable >"$session_dir/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

export PARLEVO_IN_SESSION=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1 GTK_A11Y=none
export PARLEVO_KEYRING_PASSWORD=parlevo-test
# The keyring daemon lives inside the bus session and ends with it.
exec 3>&-
dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(printf "%s" "$PARLEVO_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  exec "$@"
' session "$@"
