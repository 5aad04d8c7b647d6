#!/usr/bin/python3
# Prints what a GTK window is offered once it has the keyboard focus, as one
# JSON line {"clipboard": text or null, "primary": text or null}, then ends.
# GNOME hands the selections only to the focused client: this is how a test
# reads them without taking them. Fails when no focus comes within 20 s.
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

window = Gtk.Window(title="clipboard probe")
window.set_default_size(200, 100)
outcome = {"status": 1}


def read_once_focused(*_):
    if not window.is_active() or "read" in outcome:
        return
    outcome["read"] = True
    texts = {}
    for name, selection in (("clipboard", Gdk.SELECTION_CLIPBOARD), ("primary", Gdk.SELECTION_PRIMARY)):
        texts[name] = Gtk.Clipboard.get(selection).wait_for_text()
    print(json.dumps(texts), flush=True)
    outcome["status"] = 0
    Gtk.main_quit()


def no_focus():
    print("the probe window got no keyboard focus", file=sys.stderr)
    Gtk.main_quit()
    return GLib.SOURCE_REMOVE


window.connect("notify::is-active", read_once_focused)
window.show_all()
GLib.timeout_add_seconds(20, no_focus)
Gtk.main()
sys.exit(outcome["status"])
