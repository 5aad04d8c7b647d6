#!/usr/bin/env bash
# Runs a command inside a throwaway Wayland desktop: headless sway with XWayland,
# a D-Bus session bus and an unlocked gnome-keyring, all with a private HOME.
# sway refuses to run as root, so it runs as an unprivileged uid in a runtime
# directory of its own; the command runs as the caller, with a runtime directory
# that links to the compositor's socket. Everything started is stopped when the
# command ends.
#
#   tests/wayland/session.sh COMMAND [ARGS...]
#
# The command sees WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK, DISPLAY (XWayland),
# GDK_BACKEND=wayland, PARLEVO_COMPOSITOR_UID and PARLEVO_IN_WAYLAND_SESSION=1.
# sway's Control+Shift+g runs "$PARLEVO_BINARY --capture" as the compositor's
# uid, which must be able to run it; PARLEVO_BINARY defaults to the shipped
# binary in $PARLEVO_BUILD_DIR (build/).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
compositor_uid=65534

if [[ "${PARLEVO_IN_WAYLAND_SESSION:-}" == 1 ]]; then
  exec "$@"
fi

# Second stage, on the session bus: keyring, compositor, then the command.
if [[ "${PARLEVO_WAYLAND_STAGE:-}" == bus ]]; then
  unset PARLEVO_WAYLAND_STAGE
  eval "$(printf "%s" "$PARLEVO_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL

  run=$PARLEVO_COMPOSITOR_RUNTIME_DIR
  log=$PARLEVO_WAYLAND_LOG
  fail() {
    echo "wayland/session.sh: $1" >&2
    cat "$log" >&2
    exit 1
  }

  # The compositor's environment, which the commands of its bindings inherit.
  env -i \
    PATH=/usr/local/bin:/usr/bin:/bin LANG="${LANG:-C.UTF-8}" HOME="$run/home" XDG_RUNTIME_DIR="$run" \
    XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share" XDG_CACHE_HOME="$run/home/.cache" \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
    GDK_BACKEND=wayland NO_AT_BRIDGE=1 GTK_A11Y=none WEBKIT_DISABLE_DMABUF_RENDERER=1 \
    PARLEVO_BINARY="$PARLEVO_BINARY" \
    setpriv --reuid=$compositor_uid --regid=$compositor_uid --clear-groups \
    sway --config "$run/sway.config" >"$log" 2>&1 &
  sway_pid=$!
  echo "$sway_pid" >"$PARLEVO_WAYLAND_PIDFILE"
  echo "$$" >"$PARLEVO_WAYLAND_STAGE_PIDFILE"
  stop_sway() {
    kill "$sway_pid" 2>/dev/null || true
    wait "$sway_pid" 2>/dev/null || true
  }
  trap stop_sway EXIT

  sock=$run/sway-ipc.$compositor_uid.$sway_pid.sock
  alive() { kill -0 "$sway_pid" 2>/dev/null || fail "sway ended while starting"; }
  for _ in $(seq 300); do
    alive
    [[ -S "$sock" ]] && swaymsg -s "$sock" -t get_outputs >/dev/null 2>&1 && break
    sleep 0.1
  done
  swaymsg -s "$sock" -t get_outputs >/dev/null 2>&1 || fail "sway did not answer on $sock"
  display=$(cd "$run" && ls wayland-* 2>/dev/null | grep -v '\.lock$' | head -n1)
  [[ -n "$display" ]] || fail "sway made no Wayland socket"

  ln -s "$run/$display" "$XDG_RUNTIME_DIR/$display"

  # XWayland admits only the compositor's uid, and its display name is only in
  # sway's environment: sway lets us in, then tells the name.
  swaymsg -s "$sock" exec "/usr/bin/python3 $run/xwayland-allow.py $(id -un) >>$run/x-display.log 2>&1"' && printf "%s\n" "$DISPLAY" >"$XDG_RUNTIME_DIR/x-display.tmp" && mv "$XDG_RUNTIME_DIR/x-display.tmp" "$XDG_RUNTIME_DIR/x-display"' >/dev/null
  for _ in $(seq 300); do
    alive
    [[ -s "$run/x-display" ]] && break
    sleep 0.1
  done
  x_display=$(cat "$run/x-display" 2>/dev/null) || true
  [[ "$x_display" == :* ]] || fail "sway did not tell its XWayland display: $(cat "$run/x-display.log" 2>/dev/null)"
  # XWayland starts on the first connection; wait until it serves one.
  for _ in $(seq 300); do
    alive
    DISPLAY=$x_display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  DISPLAY=$x_display xdpyinfo >/dev/null 2>&1 || fail "XWayland did not start on $x_display"

  export WAYLAND_DISPLAY=$display SWAYSOCK=$sock DISPLAY=$x_display
  export GDK_BACKEND=wayland WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 GTK_A11Y=none
  export PARLEVO_IN_WAYLAND_SESSION=1 PARLEVO_COMPOSITOR_UID=$compositor_uid
  # In the background so that stopping the session stops the command too.
  "$@" <&0 &
  command_pid=$!
  trap 'kill "$command_pid" 2>/dev/null || true; exit 143' HUP INT TERM
  status=0
  wait "$command_pid" || status=$?
  if ((status != 0)) && [[ -s "$log" ]]; then
    echo "wayland/session.sh: the command failed ($status); the compositor said:" >&2
    cat "$log" >&2
  fi
  exit "$status"
fi

build_dir=${PARLEVO_BUILD_DIR:-$(cd "$here/../.." && pwd)/build}
export PARLEVO_BINARY=${PARLEVO_BINARY:-$build_dir/parlevo}

session_dir=$(mktemp -d /tmp/parlevo-wayland.XXXXXX)
bus_pid=
cleanup() {
  # The second stage stops sway when the command ends; when this script is
  # stopped instead, the bus and the compositor go here.
  if [[ -n "$bus_pid" ]]; then
    [[ -s "${PARLEVO_WAYLAND_STAGE_PIDFILE:-}" ]] && kill "$(cat "$PARLEVO_WAYLAND_STAGE_PIDFILE")" 2>/dev/null || true
    kill "$bus_pid" 2>/dev/null || true
  fi
  if [[ -s "${PARLEVO_WAYLAND_PIDFILE:-}" ]]; then
    pid=$(cat "$PARLEVO_WAYLAND_PIDFILE")
    if kill "$pid" 2>/dev/null; then
      while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    fi
  fi
  # Services the session bus started (the document portal among them) outlive it and may
  # still write in the runtime dir while it is removed: they go first. The document portal's
  # FUSE file system, still mounted, could not be removed either.
  local proc doc left=()
  for proc in /proc/[0-9]*; do
    [[ "${proc#/proc/}" == "$$" ]] && continue
    grep -qzx "XDG_RUNTIME_DIR=$session_dir/run" "$proc/environ" 2>/dev/null && left+=("${proc#/proc/}")
  done
  ((${#left[@]})) && kill "${left[@]}" 2>/dev/null || true
  for proc in "${left[@]}"; do
    while kill -0 "$proc" 2>/dev/null; do sleep 0.1; done
  done
  for doc in "$session_dir"/*/doc "${PARLEVO_COMPOSITOR_RUNTIME_DIR:-$session_dir}/doc"; do
    mountpoint -q "$doc" 2>/dev/null && { fusermount3 -uz "$doc" 2>/dev/null || umount -l "$doc" 2>/dev/null || true; }
  done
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
# The compositor's runtime directory belongs to its uid and holds what it reads.
export PARLEVO_COMPOSITOR_RUNTIME_DIR=$(mktemp -d /tmp/parlevo-wayland-run.XXXXXX)
mkdir -p "$PARLEVO_COMPOSITOR_RUNTIME_DIR/home"
cp "$here/sway.config" "$here/xwayland-allow.py" "$PARLEVO_COMPOSITOR_RUNTIME_DIR/"
# sway's key bindings run as its uid, which cannot reach a checkout in a private
# home: they get their own copy of the binary (it only hands the request on).
if [[ -e "$PARLEVO_BINARY" ]] && ! setpriv --reuid=$compositor_uid --regid=$compositor_uid --clear-groups test -x "$PARLEVO_BINARY"; then
  cp "$PARLEVO_BINARY" "$PARLEVO_COMPOSITOR_RUNTIME_DIR/parlevo"
  export PARLEVO_BINARY=$PARLEVO_COMPOSITOR_RUNTIME_DIR/parlevo
fi
chown -R $compositor_uid:$compositor_uid "$PARLEVO_COMPOSITOR_RUNTIME_DIR"
chmod 700 "$PARLEVO_COMPOSITOR_RUNTIME_DIR"

export PARLEVO_WAYLAND_LOG=$session_dir/sway.log PARLEVO_WAYLAND_PIDFILE=$session_dir/sway.pid
export PARLEVO_WAYLAND_STAGE_PIDFILE=$session_dir/stage.pid

export PARLEVO_KEYRING_PASSWORD=parlevo-test PARLEVO_WAYLAND_STAGE=bus
exec 3>&-
# In the background so a signal to this script is handled at once; stdin stays the command's.
dbus-run-session --config-file="$here/session-bus.conf" -- "$here/session.sh" "$@" <&0 &
bus_pid=$!
status=0
wait "$bus_pid" || status=$?
bus_pid=
exit "$status"
