// Shortcuts in the host's syntax ("CommandOrControl+Alt+K"), as the view records, compares and shows them.
// The host parses the same syntax in src/services/accelerator.cpp.

import type { ShortcutHolder } from "../../lib/host";

/** In the host's order, which is also the order recorded shortcuts are written in. */
const MODIFIERS = [
  { name: "CommandOrControl", shown: "Ctrl", aliases: ["commandorcontrol", "cmdorctrl", "control", "ctrl"] },
  { name: "Shift", shown: "Shift", aliases: ["shift"] },
  { name: "Alt", shown: "Alt", aliases: ["alt", "option"] },
  { name: "Super", shown: "Super", aliases: ["super", "command", "cmd", "meta"] },
] as const;

/** Named keys the host binds, by their name in the host's syntax. */
const NAMED_KEYS: Record<string, string> = {
  space: "Space",
  tab: "Tab",
  enter: "Enter",
  return: "Enter",
  escape: "Escape",
  esc: "Escape",
  backspace: "Backspace",
  delete: "Delete",
  insert: "Insert",
  home: "Home",
  end: "End",
  pageup: "PageUp",
  pagedown: "PageDown",
  up: "Up",
  down: "Down",
  left: "Left",
  right: "Right",
};

/** The key part in one spelling, or null for a key the host cannot bind. */
function keyName(token: string): string | null {
  if (/^[a-z0-9]$/i.test(token)) return token.toUpperCase();
  const lower = token.toLowerCase();
  const fn = /^f(\d{1,2})$/.exec(lower);
  if (fn) {
    const number = Number(fn[1]);
    return number >= 1 && number <= 24 ? `F${number}` : null;
  }
  // Own names only: "constructor" or "toString" from a stored record is no key.
  return Object.hasOwn(NAMED_KEYS, lower) ? NAMED_KEYS[lower]! : null;
}

/**
 * One spelling per shortcut, so two texts the host takes for one key compare equal;
 * null when the host would refuse it (AltGr, which the recorder never writes, included).
 */
export function canonicalShortcut(text: string): string | null {
  const tokens = text.split("+");
  if (tokens.some((token) => token === "")) return null;
  const key = keyName(tokens.at(-1)!);
  if (key === null) return null;
  const held = new Set<string>();
  for (const token of tokens.slice(0, -1)) {
    const modifier = MODIFIERS.find((candidate) => (candidate.aliases as readonly string[]).includes(token.toLowerCase()));
    if (!modifier) return null;
    held.add(modifier.name);
  }
  if (!held.has("CommandOrControl") && !held.has("Alt") && !held.has("Super")) return null;
  return [...MODIFIERS.filter((modifier) => held.has(modifier.name)).map((modifier) => modifier.name), key].join("+");
}

/** As the user reads it: "Ctrl+Alt+K". */
export function displayShortcut(shortcut: string): string {
  return shortcut
    .split("+")
    .map((token) => MODIFIERS.find((modifier) => modifier.name === token)?.shown ?? token)
    .join("+");
}

/** The keys of a browser key event's `code` that are not characters, by the host's name. */
const CODE_KEYS: Record<string, string> = {
  Space: "Space",
  Tab: "Tab",
  Enter: "Enter",
  Backspace: "Backspace",
  Delete: "Delete",
  Insert: "Insert",
  Home: "Home",
  End: "End",
  PageUp: "PageUp",
  PageDown: "PageDown",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
};

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "AltGraph", "Meta", "Super", "Hyper", "OS"]);

/**
 * Keys no shortcut may take, with what each is: Parlevo types the first three itself, and the
 * others are the desktop's clipboard keys, which a shortcut would take from every application.
 * The host keeps the same keys free (src/services/accelerator.cpp).
 */
const KEPT_FREE = new Map([
  ["CommandOrControl+Insert", "the key Parlevo presses to copy the selection"],
  ["CommandOrControl+V", "the key Parlevo presses to paste a result"],
  ["CommandOrControl+Shift+V", "the key Parlevo presses to paste a result into a terminal"],
  ["CommandOrControl+C", "the desktop's copy key"],
  ["CommandOrControl+Shift+C", "the terminals' copy key"],
  ["CommandOrControl+X", "the desktop's cut key"],
  ["CommandOrControl+Z", "the desktop's undo key"],
  ["CommandOrControl+Shift+Z", "the desktop's redo key"],
  ["CommandOrControl+A", "the desktop's select-all key"],
  ["CommandOrControl+Shift+A", "the terminals' select-all key"],
  ["Shift+Insert", "the desktop's paste key"],
  ["Shift+Delete", "the desktop's cut key"],
]);

export type RecordedKeys =
  | { kind: "modifiers-only" }
  | { kind: "escape" }
  | { kind: "no-modifier" }
  | { kind: "unsupported-key"; key: string }
  /** `what`: what the keys are, completing "Ctrl+C is …". */
  | { kind: "kept-free"; shortcut: string; what: string }
  | { kind: "shortcut"; shortcut: string };

type KeyFacts = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey" | "altKey" | "metaKey">;

/** The pressed key by the host's name, or null for one it cannot bind. */
function pressedKey({ key, code }: KeyFacts): string | null {
  // The letter as the layout types it, since the host binds what the key types.
  if (/^[a-z]$/i.test(key)) return key.toUpperCase();
  // A layout without Latin letters: where the key sits.
  if (/^Key[A-Z]$/.test(code)) return code.slice(-1);
  // Shift may turn a digit into a sign.
  if (/^Digit\d$/.test(code)) return code.slice(-1);
  if (/^F\d{1,2}$/.test(key)) return keyName(key);
  return CODE_KEYS[code] ?? null;
}

/** What one key press means to the recorder. */
export function recordKeys(event: KeyFacts): RecordedKeys {
  if (MODIFIER_KEYS.has(event.key)) return { kind: "modifiers-only" };
  if (event.key === "Escape") return { kind: "escape" };
  const key = pressedKey(event);
  if (key === null) return { kind: "unsupported-key", key: event.key === " " ? "Space" : event.key };
  const held = [event.ctrlKey, event.shiftKey, event.altKey, event.metaKey];
  const shortcut = [...MODIFIERS.filter((_, i) => held[i]).map((m) => m.name), key].join("+");
  // Before the modifier check: Shift+Insert is refused for what it is.
  const what = KEPT_FREE.get(shortcut);
  if (what !== undefined) return { kind: "kept-free", shortcut, what };
  if (!event.ctrlKey && !event.altKey && !event.metaKey) return { kind: "no-modifier" };
  return { kind: "shortcut", shortcut };
}

/**
 * Where an action's shortcut stands with the host: held by another application, or refused, with
 * the host's reason; and what makes a press of it reach Parlevo, once the host has said.
 */
export type ShortcutRegistration = { shortcut: string; holder?: ShortcutHolder } & (
  | { state: "pending" | "bound" }
  | { state: "held" | "refused"; reason: string }
);
