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

  it.each([
    ["Parlevo's copy keystroke", press("Insert", "Insert", { ctrl: true }), "CommandOrControl+Insert", /Parlevo presses to copy/],
    ["Parlevo's paste keystroke", press("v", "KeyV", { ctrl: true }), "CommandOrControl+V", /Parlevo presses to paste a result$/],
    ["Parlevo's terminal paste", press("V", "KeyV", { ctrl: true, shift: true }), "CommandOrControl+Shift+V", /into a terminal/],
    ["copy", press("c", "KeyC", { ctrl: true }), "CommandOrControl+C", /copy key/],
    ["copy in terminals", press("C", "KeyC", { ctrl: true, shift: true }), "CommandOrControl+Shift+C", /terminals' copy key/],
    ["cut, by the letter the layout types", press("x", "KeyB", { ctrl: true }), "CommandOrControl+X", /cut key/],
    ["undo", press("z", "KeyZ", { ctrl: true }), "CommandOrControl+Z", /undo key/],
    ["redo", press("Z", "KeyZ", { ctrl: true, shift: true }), "CommandOrControl+Shift+Z", /redo key/],
    ["select all", press("a", "KeyA", { ctrl: true }), "CommandOrControl+A", /select-all key/],
    ["paste with Shift alone", press("Insert", "Insert", { shift: true }), "Shift+Insert", /paste key/],
    ["cut with Shift alone", press("Delete", "Delete", { shift: true }), "Shift+Delete", /cut key/],
  ])("keeps %s free", (_name, event, shortcut, what) => {
    const recorded = recordKeys(event);
    expect(recorded).toMatchObject({ kind: "kept-free", shortcut });
    expect(recorded.kind === "kept-free" && recorded.what).toMatch(what);
  });

  it.each([
    ["another modifier with a clipboard letter", press("c", "KeyC", { ctrl: true, alt: true }), "CommandOrControl+Alt+C"],
    ["Super with V", press("v", "KeyV", { meta: true }), "Super+V"],
    ["Ctrl+Shift+Insert", press("Insert", "Insert", { ctrl: true, shift: true }), "CommandOrControl+Shift+Insert"],
  ])("leaves %s to the user", (_name, event, shortcut) => {
    expect(recordKeys(event)).toEqual({ kind: "shortcut", shortcut });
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
    ["Ctrl+constructor", null],
    ["Alt+toString", null],
  ])("reads %s as %s", (text, canonical) => {
    expect(canonicalShortcut(text)).toBe(canonical);
  });

  it("shows Ctrl for the host's CommandOrControl", () => {
    expect(displayShortcut("CommandOrControl+Shift+Alt+Super+PageUp")).toBe("Ctrl+Shift+Alt+Super+PageUp");
  });
});
