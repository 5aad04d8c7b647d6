// Parlevo's entries among the desktop's own shortcuts (GNOME's custom shortcuts), for sessions
// where nothing else can hold its keys: written and taken away by the host at the user's word.

import { call } from "./transport";

export type { DesktopShortcutEntry, DesktopShortcuts, ShortcutHolder } from "./operations";

export const desktopShortcuts = {
  /** Whether the setup is offered here, and where each of Parlevo's shortcuts stands in the desktop. */
  list: () => call("desktopShortcuts.list"),
  /** Adds the entries the desktop lacks, never over another entry's keys; rejects with the host's sentence. */
  install: () => call("desktopShortcuts.install"),
  /** Takes away every entry Parlevo wrote; rejects with the host's sentence. */
  remove: () => call("desktopShortcuts.remove"),
};
