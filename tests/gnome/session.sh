#!/usr/bin/env bash
# Runs a command inside a throwaway GNOME desktop: headless GNOME Shell (its
# own Wayland compositor, no X11), the settings daemon's media-keys part that
# runs custom keyboard shortcuts, GSettings through dconf, private system and
# session buses and an unlocked gnome-keyring, all with a private HOME. The
# desktop runs as an unprivileged uid in a runtime directory of its own; the
# command runs as the caller, with a runtime directory that links to the
# compositor's socket. Everything started is stopped when the command ends.
#
#   tests/gnome/session.sh COMMAND [ARGS...]
#
# The command sees WAYLAND_DISPLAY, XDG_RUNTIME_DIR, GDK_BACKEND=wayland,
# XDG_CURRENT_DESKTOP=GNOME, PARLEVO_BINARY (a copy the desktop's uid may run:
# custom shortcuts run their commands as that uid), PARLEVO_COMPOSITOR_UID
# and PARLEVO_IN_GNOME_SESSION=1. tests/gnome/shell_client.py presses keys.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
compositor_uid=65534

if [[ "${PARLEVO_IN_GNOME_SESSION:-}" == 1 ]]; then
  exec "$@"
fi

# Second stage, on the session bus: keyring, settings, shell, media keys, then the command.
if [[ "${PARLEVO_GNOME_STAGE:-}" == bus ]]; then
  unset PARLEVO_GNOME_STAGE
  eval "$(printf "%s" "$PARLEVO_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL

  echo "$$" >"$PARLEVO_GNOME_STAGE_PIDFILE"
  run=$PARLEVO_COMPOSITOR_RUNTIME_DIR
  log=$PARLEVO_GNOME_LOG
  pids=()
  # Each part of the desktop, also in a file: stopped here when the command
  # ends, by the first stage when this one is stopped first.
  started() {
    pids=("$1" "${pids[@]}")
    echo "$1" >>"$PARLEVO_GNOME_PIDFILE"
  }
  stop_desktop() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  }
  trap stop_desktop EXIT
  fail() {
    echo "gnome/session.sh: $1" >&2
    cat "$log" >&2
    exit 1
  }

  # Runs a part of the desktop, in the background, in the desktop's environment
  # (which the commands of its custom shortcuts inherit). It execs, so that $!
  # is the part itself and not a subshell that would leave it running.
  as_desktop() {
    exec env -i \
      PATH=/usr/local/bin:/usr/bin:/bin LANG="${LANG:-C.UTF-8}" HOME="$run/home" XDG_RUNTIME_DIR="$run" \
      XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share" XDG_CACHE_HOME="$run/home/.cache" \
      DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" \
      XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome \
      NO_AT_BRIDGE=1 GTK_A11Y=none WEBKIT_DISABLE_DMABUF_RENDERER=1 PARLEVO_BINARY="$PARLEVO_BINARY" \
      ${display:+WAYLAND_DISPLAY=$display} \
      setpriv --reuid=$compositor_uid --regid=$compositor_uid --clear-groups "$@"
  }
  owned() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
  }
  wait_for_name() {
    local name=$1 pid=$2 what=$3
    for _ in $(seq 600); do
      kill -0 "$pid" 2>/dev/null || fail "$what ended while starting"
      owned "$name" && return 0
      sleep 0.1
    done
    fail "$what did not take $name on the session bus"
  }

  # One dconf service, the desktop's: the writes of every client (the tests'
  # and Parlevo's too) land in the database the settings daemon reads.
  display=
  as_desktop /usr/libexec/dconf-service >>"$log" 2>&1 &
  started $!
  wait_for_name ca.desrt.dconf $! "dconf"

  as_desktop gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 >>"$log" 2>&1 &
  shell_pid=$!
  started "$shell_pid"
  wait_for_name org.gnome.Mutter.RemoteDesktop "$shell_pid" "GNOME Shell"
  wait_for_name org.gnome.Shell "$shell_pid" "GNOME Shell"
  display=$(cd "$run" && ls wayland-* 2>/dev/null | grep -v '\.lock$' | head -n1)
  [[ -n "$display" ]] || fail "GNOME Shell made no Wayland socket"
  # The shell opens its overview once it has started, and windows opened under
  # the overview get no focus: leave it once it is up, as a user would.
  for _ in $(seq 600); do
    kill -0 "$shell_pid" 2>/dev/null || fail "GNOME Shell ended while starting"
    grep -q "GNOME Shell started at" "$log" && break
    sleep 0.1
  done
  overview() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
      --method org.freedesktop.DBus.Properties."$@"
  }
  for _ in $(seq 100); do
    overview Get org.gnome.Shell OverviewActive | grep -q false && break
    overview Set org.gnome.Shell OverviewActive '<false>' >/dev/null
    sleep 0.1
  done
  overview Get org.gnome.Shell OverviewActive | grep -q false || fail "GNOME Shell kept its overview open"

  # Custom shortcuts are the settings daemon's: it asks the shell to grab their keys.
  as_desktop /usr/libexec/gsd-media-keys >>"$log" 2>&1 &
  started $!
  wait_for_name org.gnome.SettingsDaemon.MediaKeys "$!" "gsd-media-keys"

  ln -s "$run/$display" "$XDG_RUNTIME_DIR/$display"
  export WAYLAND_DISPLAY=$display XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
  export GDK_BACKEND=wayland WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 GTK_A11Y=none
  export PARLEVO_IN_GNOME_SESSION=1 PARLEVO_COMPOSITOR_UID=$compositor_uid
  # In the background so that stopping the session stops the command too.
  "$@" <&0 &
  command_pid=$!
  trap 'kill "$command_pid" 2>/dev/null || true; exit 143' HUP INT TERM
  status=0
  wait "$command_pid" || status=$?
  if ((status != 0)) && [[ -s "$log" ]]; then
    echo "gnome/session.sh: the command failed ($status); the desktop said:" >&2
    cat "$log" >&2
  fi
  exit "$status"
fi

build_dir=${PARLEVO_BUILD_DIR:-$(cd "$here/../.." && pwd)/build}
export PARLEVO_BINARY=${PARLEVO_BINARY:-$build_dir/parlevo}

session_dir=$(mktemp -d /tmp/parlevo-gnome.XXXXXX)
bus_pid=
system_bus_pid=
cleanup() {
  # The second stage stops the desktop when the command ends; when this script
  # is stopped instead, the stage and the buses go here.
  if [[ -n "$bus_pid" ]]; then
    [[ -s "${PARLEVO_GNOME_STAGE_PIDFILE:-}" ]] && kill "$(cat "$PARLEVO_GNOME_STAGE_PIDFILE")" 2>/dev/null || true
    kill "$bus_pid" 2>/dev/null || true
    wait "$bus_pid" 2>/dev/null || true
  fi
  # What the second stage could not stop, the desktop's parts, go here (they are
  # not this script's children: it waits until they are gone, 5 s at most).
  if [[ -s "${PARLEVO_GNOME_PIDFILE:-}" ]]; then
    local -a left
    mapfile -t left <"$PARLEVO_GNOME_PIDFILE"
    kill "${left[@]}" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "${left[@]}" 2>/dev/null || break
      sleep 0.1
    done
    for pid in "${left[@]}"; do
      if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
    done
  fi
  if [[ -n "$system_bus_pid" ]]; then
    kill "$system_bus_pid" 2>/dev/null || true
    wait "$system_bus_pid" 2>/dev/null || true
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
# The desktop's runtime directory belongs to its uid and holds what it reads.
export PARLEVO_COMPOSITOR_RUNTIME_DIR=$(mktemp -d /tmp/parlevo-gnome-run.XXXXXX)
mkdir -p "$PARLEVO_COMPOSITOR_RUNTIME_DIR/home"
# Custom shortcuts run as the desktop's uid, which cannot reach a checkout in a
# private home: they get their own copy of the binary (it only hands the request on).
if [[ -e "$PARLEVO_BINARY" ]] && ! setpriv --reuid=$compositor_uid --regid=$compositor_uid --clear-groups test -x "$PARLEVO_BINARY"; then
  cp "$PARLEVO_BINARY" "$PARLEVO_COMPOSITOR_RUNTIME_DIR/parlevo"
  export PARLEVO_BINARY=$PARLEVO_COMPOSITOR_RUNTIME_DIR/parlevo
fi
chown -R $compositor_uid:$compositor_uid "$PARLEVO_COMPOSITOR_RUNTIME_DIR"
chmod 700 "$PARLEVO_COMPOSITOR_RUNTIME_DIR"

export PARLEVO_GNOME_LOG=$session_dir/desktop.log PARLEVO_GNOME_STAGE_PIDFILE=$session_dir/stage.pid
export PARLEVO_GNOME_PIDFILE=$session_dir/desktop.pids
touch "$PARLEVO_GNOME_LOG"

# The system bus, as the desktop's uid: the shell looks for login and power services there.
system_bus_socket=$PARLEVO_COMPOSITOR_RUNTIME_DIR/system_bus_socket
setpriv --reuid=$compositor_uid --regid=$compositor_uid --clear-groups \
  dbus-daemon --config-file="$here/system-bus.conf" --address="unix:path=$system_bus_socket" --nofork \
  >>"$PARLEVO_GNOME_LOG" 2>&1 &
system_bus_pid=$!
for _ in $(seq 100); do
  [[ -S "$system_bus_socket" ]] && break
  kill -0 "$system_bus_pid" 2>/dev/null || { cat "$PARLEVO_GNOME_LOG" >&2; exit 1; }
  sleep 0.1
done
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$system_bus_socket

export PARLEVO_KEYRING_PASSWORD=parlevo-test PARLEVO_GNOME_STAGE=bus
exec 3>&-
# In the background so a signal to this script is handled at once; stdin stays the command's.
# The session bus admits the desktop's uid too (its shortcuts' commands talk to Parlevo).
dbus-run-session --config-file="$here/session-bus.conf" -- "$here/session.sh" "$@" <&0 &
bus_pid=$!
status=0
wait "$bus_pid" || status=$?
bus_pid=
exit "$status"
