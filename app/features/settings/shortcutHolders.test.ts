import { describe, expect, it } from "vitest";

import type { CaptureRoute, DesktopShortcutEntry, DesktopShortcuts, ShortcutHolder } from "../../lib/host";
import { HOLDER_TEXTS, anyInstalled, holderSummary, setUpLeft } from "./shortcutHolders";

const G = "CommandOrControl+Shift+G";
const entry = (state: DesktopShortcutEntry["state"], conflict?: string): DesktopShortcutEntry =>
  conflict === undefined ? { shortcut: G, state } : { shortcut: G, state, conflict };
const gnome = (capture: DesktopShortcutEntry, available = true): DesktopShortcuts => ({
  available,
  capture,
  showAssistant: { shortcut: "CommandOrControl+Shift+H", state: "missing" },
  actions: {},
});
const SET_UP = 'Click "Set up Ctrl+Shift+G in GNOME".';
const BIND = "Bind parlevo --capture to it in your desktop's keyboard settings (Settings → General says where).";

describe("what holds a shortcut, and what is left to do", () => {
  it.each<[string, ShortcutHolder, CaptureRoute | null, DesktopShortcuts | null, string, string | null]>([
    ["X11: Parlevo's own grab", "parlevo", "x11", null, HOLDER_TEXTS.held.parlevo, null],
    ["the portal", "portal", "waylandPortal", null, HOLDER_TEXTS.held.portal, null],
    ["GNOME's entry that Parlevo wrote", "desktop", "waylandCustomShortcut", gnome(entry("installed")), HOLDER_TEXTS.held.desktop, null],
    ["X11, another application holds the keys: its reason says why", "none", "x11", null, HOLDER_TEXTS.held.none, null],
    ["GNOME without the portal, not set up", "none", "waylandCustomShortcut", gnome(entry("missing")), HOLDER_TEXTS.held.none, SET_UP],
    ["GNOME, another entry on the keys", "none", "waylandCustomShortcut", gnome(entry("conflict", "Notes")), HOLDER_TEXTS.held.none,
      "GNOME's shortcut \"Notes\" already uses Ctrl+Shift+G, and Parlevo leaves it alone: give it other keys or remove it in GNOME's Settings → Keyboard, then set up again."],
    ["sway: nothing Parlevo can set up", "none", "waylandDataControl", gnome(entry("missing"), false), HOLDER_TEXTS.held.none, BIND],
    ["a desktop whose setup is not known yet", "none", "waylandCustomShortcut", null, HOLDER_TEXTS.held.none, BIND],
  ])("%s", (_case, holder, route, desktop, held, todo) => {
    expect(holderSummary({ holder, shortcut: G, route, command: "parlevo --capture", desktop, entry: desktop?.capture })).toEqual({ held, todo });
  });

  it("offers the setup while an entry is missing, and its removal while one is there", () => {
    expect([setUpLeft(null), anyInstalled(null)]).toEqual([false, false]);
    expect([setUpLeft(gnome(entry("missing"))), anyInstalled(gnome(entry("missing")))]).toEqual([true, false]);
    // The floating window's entry is still missing beside the capture's.
    expect([setUpLeft(gnome(entry("installed"))), anyInstalled(gnome(entry("installed")))]).toEqual([true, true]);
    const done = { ...gnome(entry("installed")), showAssistant: { shortcut: "CommandOrControl+Shift+H", state: "installed" as const } };
    expect([setUpLeft(done), anyInstalled(done)]).toEqual([false, true]);
    // Written in another session: taken away, never added, where the setup is not offered.
    const elsewhere = { ...done, available: false, showAssistant: { ...done.showAssistant, state: "missing" as const } };
    expect([setUpLeft(elsewhere), anyInstalled(elsewhere)]).toEqual([false, true]);
  });
});
