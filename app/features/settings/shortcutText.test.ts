import { describe, expect, it } from "vitest";

import { canonicalShortcut, displayShortcut, recordKeys } from "./shortcutText";

const press = (key: string, code: string, held: { ctrl?: boolean; shift?: boolean; alt?: boolean; meta?: boolean } = {}) => ({
  key,
  code,
  ctrlKey: held.ctrl ?? false,
  shiftKey: held.shift ?? false,
  altKey: held.alt ?? false,
  metaKey: held.meta ?? false,
});

describe("recordKeys", () => {
  it.each([
    ["a letter, written in capitals", press("f", "KeyF", { ctrl: true, alt: true }), "CommandOrControl+Alt+F"],
    ["the letter a layout types, not the key's place", press("z", "KeyY", { ctrl: true, alt: true }), "CommandOrControl+Alt+Z"],
    ["a key's place on a layout without Latin letters", press("а", "KeyF", { ctrl: true, alt: true }), "CommandOrControl+Alt+F"],
    ["a digit that Shift turned into a sign", press("!", "Digit1", { ctrl: true, shift: true }), "CommandOrControl+Shift+1"],
    ["a function key with Super", press("F5", "F5", { meta: true }), "Super+F5"],
    ["an arrow, modifiers in the host's order", press("ArrowLeft", "ArrowLeft", { meta: true, alt: true, shift: true, ctrl: true }),
      "CommandOrControl+Shift+Alt+Super+Left"],
  ])("writes %s in the host's syntax", (_name, event, shortcut) => {
    expect(recordKeys(event)).toEqual({ kind: "shortcut", shortcut });
    expect(canonicalShortcut(shortcut)).toBe(shortcut);
  });

  it.each([
    ["a modifier alone", press("Alt", "AltLeft", { alt: true }), { kind: "modifiers-only" }],
    ["Escape", press("Escape", "Escape", { ctrl: true }), { kind: "escape" }],
    ["a key without Ctrl, Alt or Super", press("K", "KeyK", { shift: true }), { kind: "no-modifier" }],
    ["a sign", press(";", "Semicolon", { ctrl: true }), { kind: "unsupported-key", key: ";" }],
    ["a keypad digit", press("1", "Numpad1", { ctrl: true }), { kind: "unsupported-key", key: "1" }],
  ])("tells %s apart", (_name, event, recorded) => {
    expect(recordKeys(event)).toEqual(recorded);
  });
});

describe("canonicalShortcut", () => {
  it.each([
    ["Control+Shift+g", "CommandOrControl+Shift+G"],
    ["alt+cmdorctrl+pageup", "CommandOrControl+Alt+PageUp"],
    ["Meta+F08", "Super+F8"],
    ["Ctrl+Return", "CommandOrControl+Enter"],
    ["Shift+K", null],
    ["Ctrl+F25", null],
    ["Ctrl++", null],
    ["Hyper+K", null],
    ["Ctrl+Alt", null],
  ])("reads %s as %s", (text, canonical) => {
    expect(canonicalShortcut(text)).toBe(canonical);
  });

  it("shows Ctrl for the host's CommandOrControl", () => {
    expect(displayShortcut("CommandOrControl+Shift+Alt+Super+PageUp")).toBe("Ctrl+Shift+Alt+Super+PageUp");
  });
});
