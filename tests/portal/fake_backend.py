#!/usr/bin/python3
"""A desktop's GlobalShortcuts backend, as the portal frontend sees one.

It accepts every session, tells the test what it was asked (the Created and
Bound signals of org.parlevo.test.FakeShortcuts) and, when the test asks,
fires a held shortcut's Activated / Deactivated as a key press would.
Where it takes the shortcuts from is its behaviour, set by the Behave method:
  asks     BindShortcuts binds them (after asking the user, as GNOME 46 does)
  kde      CreateSession's `shortcuts` option registers them; BindShortcuts
           answers success, lists nothing and binds nothing (KDE Plasma 5.27)
  nothing  answers success everywhere and binds nothing
With --refuse it turns every session down, as a backend made for another
desktop does. Needs Debian's python3 with gi.
"""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BUS_NAME = "org.freedesktop.impl.portal.desktop.parlevotest"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
CONTROL_PATH = "/org/parlevo/test/FakeShortcuts"
CONTROL_INTERFACE = "org.parlevo.test.FakeShortcuts"
SHORTCUTS_INTERFACE = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION_INTERFACE = "org.freedesktop.impl.portal.Session"

INTROSPECTION = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="{SHORTCUTS_INTERFACE}">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{{sv}}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{{sv}}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{{sv}})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{{sv}}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{{sv}}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{{sv}}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{{sv}}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{{sv}}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{{sv}})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="{SESSION_INTERFACE}">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="{CONTROL_INTERFACE}">
    <signal name="Created">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{{sv}})" name="shortcuts"/>
    </signal>
    <signal name="Bound">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{{sv}})" name="shortcuts"/>
    </signal>
    <signal name="SessionClosed">
      <arg type="o" name="session_handle"/>
    </signal>
    <method name="Press">
      <arg type="s" name="shortcut_id" direction="in"/>
    </method>
    <method name="Release">
      <arg type="s" name="shortcut_id" direction="in"/>
    </method>
    <method name="Behave">
      <arg type="s" name="behaviour" direction="in"/>
    </method>
  </interface>
</node>
""")


def interface(name):
    return INTROSPECTION.lookup_interface(name)


BEHAVIOURS = ("asks", "kde", "nothing")
NO_SHORTCUTS = GLib.Variant("a(sa{sv})", [])


class Backend:
    def __init__(self, bus, refuse):
        self.bus = bus
        self.refuse = refuse
        self.behaviour = "asks"
        self.sessions = {}  # session handle -> registration id
        self.bound = {}  # shortcut id -> session handle that holds it
        bus.register_object(PORTAL_PATH, interface(SHORTCUTS_INTERFACE), self.on_shortcuts_call,
                            self.on_get_version, None)
        bus.register_object(CONTROL_PATH, interface(CONTROL_INTERFACE), self.on_control_call, None, None)

    @staticmethod
    def on_get_version(*_):
        return GLib.Variant("u", 1)

    def on_shortcuts_call(self, _bus, _sender, _path, _interface, method, args, invocation):
        if method == "CreateSession" and self.refuse:
            invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))
        elif method == "CreateSession":
            session = args.get_child_value(1).get_string()
            options = args.get_child_value(3)
            offered = options.lookup_value("shortcuts", GLib.VariantType("a(sa{sv})")) or NO_SHORTCUTS
            self.sessions[session] = self.bus.register_object(
                session, interface(SESSION_INTERFACE), self.on_session_call, self.on_get_version, None)
            self.emit_control("Created", GLib.Variant.new_tuple(GLib.Variant("o", session), offered))
            held = self.hold(session, offered) if self.behaviour == "kde" else NO_SHORTCUTS
            # Frontend 1.16 passes on the shortcuts the session lists.
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": held})))
        elif method == "BindShortcuts":
            session = args.get_child_value(1).get_string()
            shortcuts = args.get_child_value(2)
            self.emit_control("Bound", GLib.Variant.new_tuple(GLib.Variant("o", session), shortcuts))
            held = self.hold(session, shortcuts) if self.behaviour == "asks" else NO_SHORTCUTS
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": held})))
        elif method == "ListShortcuts":
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))

    def hold(self, session, shortcuts):
        for index in range(shortcuts.n_children()):
            self.bound[shortcuts.get_child_value(index).get_child_value(0).get_string()] = session
        return shortcuts

    def on_session_call(self, _bus, _sender, path, _interface, method, _args, invocation):
        if method == "Close":
            self.bus.unregister_object(self.sessions.pop(path))
            self.bound = {shortcut: session for shortcut, session in self.bound.items() if session != path}
            self.emit_control("SessionClosed", GLib.Variant("(o)", (path,)))
            invocation.return_value(None)

    def on_control_call(self, _bus, _sender, _path, _interface, method, args, invocation):
        if method == "Behave":
            (behaviour,) = args.unpack()
            if behaviour not in BEHAVIOURS:
                invocation.return_dbus_error("org.parlevo.test.Error", f"no behaviour {behaviour}")
                return
            self.behaviour = behaviour
            invocation.return_value(None)
            return
        (shortcut_id,) = args.unpack()
        session = self.bound.get(shortcut_id)
        if session not in self.sessions:
            invocation.return_dbus_error("org.parlevo.test.Error", f"no open session holds {shortcut_id}")
            return
        signal = "Activated" if method == "Press" else "Deactivated"
        self.bus.emit_signal(None, PORTAL_PATH, SHORTCUTS_INTERFACE, signal,
                             GLib.Variant("(osta{sv})",
                                          (session, shortcut_id, GLib.get_monotonic_time() // 1000, {})))
        invocation.return_value(None)

    def emit_control(self, signal, parameters):
        self.bus.emit_signal(None, CONTROL_PATH, CONTROL_INTERFACE, signal, parameters)


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    backend = Backend(bus, refuse="--refuse" in sys.argv[1:])  # noqa: F841 (lives as long as the loop)
    Gio.bus_own_name_on_connection(bus, BUS_NAME, Gio.BusNameOwnerFlags.NONE, None, lambda *_: loop.quit())
    bus.connect("closed", lambda *_: loop.quit())
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
