// What makes each of Parlevo's shortcuts reach it in this session, and what the user must do
// where nothing does: the one place for these texts.

import type { CaptureRoute, DesktopShortcutEntry, DesktopShortcuts, ShortcutHolder } from "../../lib/host";
import { displayShortcut } from "./shortcutText";

export const HOLDER_TEXTS = {
  capture: "Enhance the selected text",
  showAssistant: "Show the floating window",
  held: {
    parlevo: "Parlevo holds it itself.",
    portal: "The desktop's shortcuts portal holds it for Parlevo; change it in the desktop's keyboard settings.",
    desktop: "A GNOME custom shortcut that Parlevo set up runs it.",
    none: "Nothing runs Parlevo on it yet: pressing it does nothing.",
  } satisfies Record<ShortcutHolder, string>,
  setUp: (keys: string) => `Set up ${keys} in GNOME`,
  remove: "Remove the GNOME shortcuts",
  setUpHint: "Parlevo can add its shortcuts to GNOME's custom shortcuts for you, with one click.",
  clickSetUp: (button: string) => `Click "${button}".`,
  bindCommand: (command: string) => `Bind ${command} to it in your desktop's keyboard settings (Settings → General says where).`,
  conflict: (name: string, keys: string) =>
    `GNOME's shortcut "${name}" already uses ${keys}, and Parlevo leaves it alone: give it other keys or remove it in GNOME's Settings → Keyboard, then set up again.`,
  failed: (reason: string) => `The GNOME shortcuts were not changed: ${reason}`,
};

/** The button that sets up Parlevo's shortcuts in GNOME, named by the capture's keys. */
export const setUpButtonText = (captureShortcut: string) => HOLDER_TEXTS.setUp(displayShortcut(captureShortcut));

/** The command a desktop runs for a shortcut: the capture's, the floating window's, or an action's. */
export function commandFor(which: "capture" | "showAssistant" | { action: string }): string {
  if (which === "capture") return "parlevo --capture";
  if (which === "showAssistant") return "parlevo --show";
  return `parlevo --capture --action ${which.action}`;
}

export interface HolderSummary {
  /** What holds it now. */
  held: string;
  /** What the user must do for a press of it to reach Parlevo; null when nothing. */
  todo: string | null;
}

/**
 * What holds a shortcut and what is left to do, from what the host says: the holder, the route,
 * and the shortcut's entry among the desktop's own where Parlevo may set those up.
 */
export function holderSummary(input: {
  holder: ShortcutHolder;
  shortcut: string;
  route: CaptureRoute | null;
  command: string;
  /** The desktop's setup as the host answered it; null until it has. */
  desktop: DesktopShortcuts | null;
  entry: DesktopShortcutEntry | undefined;
}): HolderSummary {
  const { holder, shortcut, route, command, desktop, entry } = input;
  const held = HOLDER_TEXTS.held[holder];
  if (holder !== "none") return { held, todo: null };
  // Under X11 or with the portal, a grab that did not take says why itself.
  if (route === null || route === "x11" || route === "waylandPortal") return { held, todo: null };
  if (entry?.state === "conflict") return { held, todo: HOLDER_TEXTS.conflict(entry.conflict ?? "", displayShortcut(shortcut)) };
  if (desktop?.available) return { held, todo: HOLDER_TEXTS.clickSetUp(setUpButtonText(desktop.capture.shortcut)) };
  return { held, todo: HOLDER_TEXTS.bindCommand(command) };
}

const entries = (desktop: DesktopShortcuts) => [desktop.capture, desktop.showAssistant, ...Object.values(desktop.actions)];

/** Whether a click on the setup button would add an entry. */
export const setUpLeft = (desktop: DesktopShortcuts | null) =>
  desktop !== null && desktop.available && entries(desktop).some((entry) => entry.state === "missing");

/** Whether any of Parlevo's entries is among the desktop's, to be taken away. */
export const anyInstalled = (desktop: DesktopShortcuts | null) =>
  desktop !== null && entries(desktop).some((entry) => entry.state === "installed");
