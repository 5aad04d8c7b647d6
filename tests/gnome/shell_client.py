#!/usr/bin/python3
# The tests' client of GNOME Shell: real key presses through mutter's remote
# desktop API (the compositor takes them as a keyboard's, so they reach the
# focused application and the desktop's own shortcuts alike), the windows and
# which one has the focus, and screenshots. The shell answers the last two
# only to a few clients of its own, known by the bus names they hold; this one
# holds two names nothing else in the test desktop uses.
#
# One command a line on stdin, one JSON answer a line on stdout:
#   key CHORD...     each chord pressed and let go, e.g. "key ctrl+a ctrl+shift+g" -> {}
#   windows          -> {"windows": [{"title", "appId", "wmClass", "focused"}, ...]}
#   screenshot PATH  -> {}
# A failure answers {"error": "..."}. A remote desktop session belongs to the
# connection that made it, so this stays running.
import json
import sys

from gi.repository import Gio, GLib

# Linux evdev key codes (input-event-codes.h), the codes the remote desktop API takes.
KEYS = {
    "ctrl": 29, "shift": 42, "alt": 56, "super": 125,
    "a": 30, "c": 46, "f": 33, "g": 34, "v": 47, "x": 45, "z": 44,
    "home": 102, "end": 107, "up": 103, "down": 108, "left": 105, "right": 106,
    "return": 28, "escape": 1, "tab": 15, "backspace": 14, "delete": 111,
}
ALLOWED_NAMES = ("org.freedesktop.impl.portal.desktop.gnome", "org.gnome.Screenshot")
REMOTE = "org.gnome.Mutter.RemoteDesktop"
SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, interface, method, args=None, reply=None):
    answer = bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                           Gio.DBusCallFlags.NONE, 10000, None)
    return answer.unpack() if answer else None


def own(name):
    (result,) = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                     GLib.Variant("(su)", (name, 4)), "(u)")
    if result != 1:
        raise SystemExit(f"shell_client.py: {name} is held by another client")


def press(session, spec):
    codes = [KEYS[name] for name in spec.lower().split("+")]
    for down in (True, False):
        for code in codes if down else reversed(codes):
            call(REMOTE, session, SESSION, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, down)))


def windows():
    (found,) = call("org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect", "org.gnome.Shell.Introspect",
                    "GetWindows", None, "(a{ta{sv}})")
    return [{"title": props.get("title", ""), "appId": props.get("app-id", ""), "wmClass": props.get("wm-class", ""),
             "focused": bool(props.get("has-focus", False))} for props in found.values()]


def main():
    for name in ALLOWED_NAMES:
        own(name)
    (session,) = call(REMOTE, "/org/gnome/Mutter/RemoteDesktop", REMOTE, "CreateSession", None, "(o)")
    call(REMOTE, session, SESSION, "Start")
    print(json.dumps({"ready": True}), flush=True)
    try:
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            try:
                if words[0] == "key":
                    for spec in words[1:]:
                        press(session, spec)
                    answer = {}
                elif words[0] == "windows":
                    answer = {"windows": windows()}
                elif words[0] == "screenshot" and len(words) == 2:
                    call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                         "Screenshot", GLib.Variant("(bbs)", (False, False, words[1])), "(bs)")
                    answer = {}
                else:
                    raise ValueError(f"unknown command: {line.strip()}")
            except (KeyError, ValueError, GLib.Error) as error:
                answer = {"error": str(error)}
            print(json.dumps(answer), flush=True)
    finally:
        try:
            call(REMOTE, session, SESSION, "Stop")
        except GLib.Error:
            pass


main()
