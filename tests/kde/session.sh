#!/usr/bin/env bash
# Runs a command inside a throwaway KDE Plasma Wayland desktop: KWin on a
# virtual output with its global shortcut service, the desktop portal with
# KDE's backend, a D-Bus session bus and an unlocked gnome-keyring, all with a
# private HOME. KWin runs as an unprivileged uid in a runtime directory of its
# own, from a copy of the binary without the file capabilities the packaged one
# carries (which a container refuses); the command runs as the caller, with a
# runtime directory that links to the compositor's socket. Everything started is
# stopped when the command ends.
#
#   tests/kde/session.sh COMMAND [ARGS...]
#
# The command sees WAYLAND_DISPLAY, XDG_RUNTIME_DIR, XDG_CURRENT_DESKTOP=KDE,
# GDK_BACKEND=wayland, PARLEVO_COMPOSITOR_UID, PARLEVO_KDE_INPUT (the fake-input
# tool, which runs as the compositor's uid: KWin grants the protocol to the
# program its desktop file names) and PARLEVO_IN_KDE_SESSION=1.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
compositor_uid=65534

if [[ "${PARLEVO_IN_KDE_SESSION:-}" == 1 ]]; then
  exec "$@"
fi

# Second stage, on the session bus: keyring, compositor, portal, then the command.
if [[ "${PARLEVO_KDE_STAGE:-}" == bus ]]; then
  unset PARLEVO_KDE_STAGE
  eval "$(printf "%s" "$PARLEVO_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL

  run=$PARLEVO_COMPOSITOR_RUNTIME_DIR
  log=$PARLEVO_KDE_LOG
  # The bus and what it starts speak into the bus log; the command and this script, to the caller.
  exec 2>&5 5>&-
  fail() {
    echo "kde/session.sh: $1" >&2
    cat "$log" "$PARLEVO_KDE_BUS_LOG" >&2
    exit 1
  }

  display=wayland-parlevo
  # KWin's global shortcut service (kglobalaccel) lives in it, and keeps what
  # it is given under the compositor's HOME.
  env -i \
    PATH=/usr/local/bin:/usr/bin:/bin LANG="${LANG:-C.UTF-8}" HOME="$run/home" XDG_RUNTIME_DIR="$run" \
    XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share" XDG_CACHE_HOME="$run/home/.cache" \
    XDG_DATA_DIRS="$run/share:/usr/local/share:/usr/share" XDG_CURRENT_DESKTOP=KDE \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    setpriv --reuid=$compositor_uid --regid=$compositor_uid --clear-groups \
    "$run/kwin_wayland" --virtual --no-lockscreen --socket "$display" --width 1280 --height 800 >"$log" 2>&1 &
  kwin_pid=$!
  echo "$kwin_pid" >"$PARLEVO_KDE_PIDFILE"
  echo "$$" >"$PARLEVO_KDE_STAGE_PIDFILE"
  stop_kwin() {
    kill "$kwin_pid" 2>/dev/null || true
    wait "$kwin_pid" 2>/dev/null || true
    # The document portal the frontend starts mounts a FUSE file system in the runtime dir.
    fusermount3 -uz "$XDG_RUNTIME_DIR/doc" 2>/dev/null || true
  }
  trap stop_kwin EXIT

  alive() { kill -0 "$kwin_pid" 2>/dev/null || fail "KWin ended while starting"; }
  # Up once it has its socket and its shortcut service on the bus.
  for _ in $(seq 600); do
    alive
    [[ -S "$run/$display" ]] && gdbus introspect --session --dest org.kde.kglobalaccel --object-path /kglobalaccel >/dev/null 2>&1 && break
    sleep 0.1
  done
  [[ -S "$run/$display" ]] || fail "KWin made no Wayland socket"
  gdbus introspect --session --dest org.kde.kglobalaccel --object-path /kglobalaccel >/dev/null 2>&1 \
    || fail "KWin's global shortcut service is not on the bus"
  ln -s "$run/$display" "$XDG_RUNTIME_DIR/$display"

  export WAYLAND_DISPLAY=$display XDG_CURRENT_DESKTOP=KDE QT_QPA_PLATFORM=wayland
  export GDK_BACKEND=wayland WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 GTK_A11Y=none
  # What the bus starts (the portal frontend and KDE's backend) runs as the caller, on this
  # display; the frontend finds KDE's backend alone.
  export XDG_DESKTOP_PORTAL_DIR=$PARLEVO_KDE_PORTALS
  dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP QT_QPA_PLATFORM HOME \
    XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DESKTOP_PORTAL_DIR NO_AT_BRIDGE GTK_A11Y
  export PARLEVO_IN_KDE_SESSION=1 PARLEVO_COMPOSITOR_UID=$compositor_uid PARLEVO_KDE_INPUT=$run/kde-input
  # In the background so that stopping the session stops the command too.
  "$@" <&0 &
  command_pid=$!
  trap 'kill "$command_pid" 2>/dev/null || true; exit 143' HUP INT TERM
  status=0
  wait "$command_pid" || status=$?
  if ((status != 0)); then
    echo "kde/session.sh: the command failed ($status); the compositor said:" >&2
    cat "$log" >&2
    echo "kde/session.sh: the bus and the portal said:" >&2
    cat "$PARLEVO_KDE_BUS_LOG" >&2
  fi
  exit "$status"
fi

build_dir=${PARLEVO_BUILD_DIR:-$(cd "$here/../.." && pwd)/build}
input_tool=$build_dir/tests/kde/tools/kde-input
[[ -x "$input_tool" ]] || { echo "kde/session.sh: build $input_tool first" >&2; exit 1; }
kwin=$(command -v kwin_wayland) || { echo "kde/session.sh: kwin_wayland is not installed" >&2; exit 1; }

session_dir=$(mktemp -d /tmp/parlevo-kde.XXXXXX)
bus_pid=
cleanup() {
  # The second stage stops KWin when the command ends; when this script is
  # stopped instead, the bus and the compositor go here.
  if [[ -n "$bus_pid" ]]; then
    [[ -s "${PARLEVO_KDE_STAGE_PIDFILE:-}" ]] && kill "$(cat "$PARLEVO_KDE_STAGE_PIDFILE")" 2>/dev/null || true
    kill "$bus_pid" 2>/dev/null || true
  fi
  if [[ -s "${PARLEVO_KDE_PIDFILE:-}" ]]; then
    pid=$(cat "$PARLEVO_KDE_PIDFILE")
    if kill "$pid" 2>/dev/null; then
      while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    fi
  fi
  fusermount3 -uz "$session_dir/run/doc" 2>/dev/null || true
  rm -rf "$session_dir" "${PARLEVO_COMPOSITOR_RUNTIME_DIR:-}"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME="$session_dir/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

export XDG_RUNTIME_DIR="$session_dir/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# The compositor's runtime directory belongs to its uid and holds what it runs:
# KWin without file capabilities, and the input tool with the desktop file that
# grants it fake input (KWin matches the file's Exec against the client's binary).
export PARLEVO_COMPOSITOR_RUNTIME_DIR=$(mktemp -d /tmp/parlevo-kde-run.XXXXXX)
run=$PARLEVO_COMPOSITOR_RUNTIME_DIR
mkdir -p "$run/home" "$run/share/applications"
cp "$kwin" "$run/kwin_wayland"
cp "$input_tool" "$run/kde-input"
cat >"$run/share/applications/parlevo-kde-input.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Parlevo test input
Exec=$run/kde-input
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
EOF
chown -R $compositor_uid:$compositor_uid "$run"
chmod 700 "$run"

export PARLEVO_KDE_PORTALS=$session_dir/portals
mkdir "$PARLEVO_KDE_PORTALS"
cp /usr/share/xdg-desktop-portal/portals/kde.portal "$PARLEVO_KDE_PORTALS/"

export PARLEVO_KDE_LOG=$session_dir/kwin.log PARLEVO_KDE_PIDFILE=$session_dir/kwin.pid
export PARLEVO_KDE_BUS_LOG=$session_dir/bus.log
export PARLEVO_KDE_STAGE_PIDFILE=$session_dir/stage.pid

export PARLEVO_KEYRING_PASSWORD=parlevo-test PARLEVO_KDE_STAGE=bus
exec 3>&-
# In the background so a signal to this script is handled at once; stdin stays the command's.
dbus-run-session --config-file="$here/../wayland/session-bus.conf" -- "$here/session.sh" "$@" <&0 5>&2 2>"$PARLEVO_KDE_BUS_LOG" &
bus_pid=$!
status=0
wait "$bus_pid" || status=$?
bus_pid=
exit "$status"
