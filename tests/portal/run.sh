#!/usr/bin/env bash
# Runs a command on a private session bus where the real desktop portal
# frontend (/usr/libexec/xdg-desktop-portal, started by D-Bus activation on the
# first call) finds our fake GlobalShortcuts backend, the same refusing every
# session, or no backend at all.
#
#   tests/portal/run.sh with-backend|refusing-backend|without-backend COMMAND [ARGS...]
set -euo pipefail

mode=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/parlevo-portal.XXXXXX)
cleanup() {
  # The document portal that the frontend starts mounts a FUSE file system in
  # the runtime dir, and may still be unmounting it as it goes with the bus.
  fusermount3 -uz "$work/run/doc" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Only the backends in this folder exist for the frontend; 1.16 prefers those
# whose .portal file names the current desktop and falls back to any other.
export XDG_CURRENT_DESKTOP=parlevo-test XDG_DESKTOP_PORTAL_DIR="$work/portals"
mkdir "$XDG_DESKTOP_PORTAL_DIR"
case "$mode" in
  with-backend | refusing-backend) cp "$here/parlevo-test.portal" "$XDG_DESKTOP_PORTAL_DIR/" ;;
  without-backend) ;;
  *) echo "run.sh: unknown mode $mode" >&2; exit 2 ;;
esac
export PARLEVO_PORTAL_TEST="$mode" PARLEVO_FAKE_BACKEND="$here/fake_backend.py"

# The frontend looks for its backends once, as it starts: the backend must own
# its name before anything asks for the portal.
dbus-run-session -- bash -c '
  set -euo pipefail
  if [[ $PARLEVO_PORTAL_TEST != without-backend ]]; then
    refuse=()
    [[ $PARLEVO_PORTAL_TEST == refusing-backend ]] && refuse=(--refuse)
    /usr/bin/python3 "$PARLEVO_FAKE_BACKEND" "${refuse[@]}" &
    backend=$!
    trap "kill $backend 2>/dev/null || true" EXIT
    gdbus wait --session --timeout 60 org.freedesktop.impl.portal.desktop.parlevotest
  fi
  "$@"
' portal "$@"
