import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { protocol } from "../../lib/host";
import { renderInApp } from "../../lib/ui/testing";
import { ActionShortcuts } from "./ActionShortcuts";
import type { ShortcutRegistration } from "./shortcutText";

afterEach(cleanup);

let host: FakeHost;

beforeEach(() => {
  host = installFakeHost();
  host.on("app.captureRoute", () => "x11");
  host.on(protocol.shortcutSetPaused, () => null);
});

afterEach(() => host.uninstall());

function setup(shortcuts: Record<string, string> = {}, registrations: Record<string, ShortcutRegistration> = {}) {
  const onChange = vi.fn();
  const tab = (next: Record<string, string>, said: Record<string, ShortcutRegistration>) => (
    <ActionShortcuts customOptions={[]} shortcuts={next} registrations={said} onChange={onChange} />
  );
  const view = renderInApp(tab(shortcuts, registrations));
  return { onChange, ...view, rerender: (next: Record<string, string>, said: Record<string, ShortcutRegistration>) => view.rerender(tab(next, said)) };
}

const ALT_F = "CommandOrControl+Alt+F";
const ALT_K = "CommandOrControl+Alt+K";
const TAKEN = (shortcut: string) => `Shortcut "${shortcut}" could not be registered: another application holds it`;

const recordButton = (label: string) => screen.getByLabelText(`Record shortcut for ${label}`);
/** What the page asked of the pause, in order: true to pause, false to end it. */
const pauses = () => host.callsOf(protocol.shortcutSetPaused).map((call) => call.args.paused);
const PAUSED = "Parlevo's shortcuts are paused while you record.";

describe("ActionShortcuts", () => {
  it.each([
    ["Parlevo's copy keystroke", { key: "Insert", code: "Insert", ctrlKey: true },
      "Ctrl+Insert is the key Parlevo presses to copy the selection and cannot run an action."],
    ["Parlevo's paste keystroke for terminals", { key: "V", code: "KeyV", ctrlKey: true, shiftKey: true },
      "Ctrl+Shift+V is the key Parlevo presses to paste a result into a terminal and cannot run an action."],
    ["the desktop's copy key", { key: "c", code: "KeyC", ctrlKey: true }, "Ctrl+C is the desktop's copy key and cannot run an action."],
    ["Shift+Insert, which has no Ctrl", { key: "Insert", code: "Insert", shiftKey: true },
      "Shift+Insert is the desktop's paste key and cannot run an action."],
  ])("refuses %s under the action and keeps the shortcut it had", (_name, keys, reason) => {
    const { onChange } = setup({ makeFormal: "CommandOrControl+Alt+F" });
    fireEvent.click(recordButton("Formal"));
    fireEvent.keyDown(recordButton("Formal"), keys);
    expect(screen.getByRole("alert")).toHaveTextContent(reason);
    expect(screen.getByRole("alert").closest("[data-action]")).toHaveAttribute("data-action", "makeFormal");
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByText("Ctrl+Alt+F")).toBeInTheDocument();
  });

  it("pauses the shortcuts while it records, and says so once they are", async () => {
    const { onChange } = setup();
    fireEvent.click(recordButton("Formal"));
    await waitFor(() => expect(screen.getByText(PAUSED)).toBeInTheDocument());
    expect(pauses()).toEqual([true]);

    // Moving to another action's button records on, paused all along.
    fireEvent.click(recordButton("Natural"));
    await act(async () => undefined);
    fireEvent.keyDown(recordButton("Natural"), { key: "n", code: "KeyN", ctrlKey: true, altKey: true });
    expect(onChange).toHaveBeenLastCalledWith({ makeNatural: "CommandOrControl+Alt+N" });
    await waitFor(() => expect(pauses()).toEqual([true, false]));
    expect(screen.queryByText(PAUSED)).not.toBeInTheDocument();
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(recordButton("Polite"), { key: "Escape", code: "Escape" })],
    ["the button losing the focus", () => fireEvent.blur(recordButton("Polite"))],
    ["a second click", () => fireEvent.click(recordButton("Polite"))],
  ])("ends the pause on %s", async (_name, stop) => {
    setup();
    fireEvent.click(recordButton("Polite"));
    await waitFor(() => expect(screen.getByText(PAUSED)).toBeInTheDocument());
    stop();
    await waitFor(() => expect(pauses()).toEqual([true, false]));
    expect(recordButton("Polite")).toHaveTextContent("Record");
  });

  it("ends the pause when the tab goes away mid-recording", async () => {
    const { unmount } = setup();
    fireEvent.click(recordButton("Formal"));
    await waitFor(() => expect(pauses()).toEqual([true]));
    unmount();
    await waitFor(() => expect(pauses()).toEqual([true, false]));
  });

  it("records all the same where the host cannot pause, without claiming it did", async () => {
    host.on(protocol.shortcutSetPaused, () => {
      throw new Error(`Operation ${protocol.shortcutSetPaused} is not available on this platform`);
    });
    const { onChange } = setup();
    fireEvent.click(recordButton("Formal"));
    await waitFor(() => expect(pauses()).toEqual([true]));
    await act(async () => undefined);
    expect(screen.queryByText(PAUSED)).not.toBeInTheDocument();
    fireEvent.keyDown(recordButton("Formal"), { key: "f", code: "KeyF", ctrlKey: true, altKey: true });
    expect(onChange).toHaveBeenLastCalledWith({ makeFormal: "CommandOrControl+Alt+F" });
  });

  it.each([
    ["held by another application", { shortcut: ALT_F, state: "held", reason: TAKEN(ALT_F) },
      "Not active: Shortcut Ctrl+Alt+F could not be registered: another application holds it"],
    ["refused inside Parlevo", { shortcut: ALT_F, state: "refused", reason: `Shortcut "${ALT_F}" is already registered` },
      "Not active: Shortcut Ctrl+Alt+F is already registered"],
    ["held by Parlevo", { shortcut: ALT_F, state: "bound" }, null],
    ["said of an earlier shortcut of the action", { shortcut: ALT_K, state: "held", reason: TAKEN(ALT_K) }, null],
  ] as const)("under a stored shortcut %s, says %s", (_name, registration, said) => {
    setup({ makeFormal: ALT_F }, { makeFormal: registration });
    const row = recordButton("Formal").closest("[data-action]")!;
    expect(row.textContent).toContain("Ctrl+Alt+F");
    if (said === null) expect(row.textContent).not.toContain("Not active");
    else expect(row).toHaveTextContent(said);
  });

  it("waits for the host's word on a recorded shortcut, and puts the earlier one back when another application holds it", async () => {
    const bound: Record<string, ShortcutRegistration> = { makeFormal: { shortcut: ALT_F, state: "bound" } };
    const { onChange, rerender } = setup({ makeFormal: ALT_F }, bound);
    fireEvent.click(recordButton("Formal"));
    fireEvent.keyDown(recordButton("Formal"), { key: "k", code: "KeyK", ctrlKey: true, altKey: true });
    expect(onChange).toHaveBeenLastCalledWith({ makeFormal: ALT_K });

    // Stored, and the host has not said anything of it yet.
    rerender({ makeFormal: ALT_K }, bound);
    await act(async () => undefined);
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();

    rerender({ makeFormal: ALT_K }, { makeFormal: { shortcut: ALT_K, state: "held", reason: TAKEN(ALT_K) } });
    await waitFor(() => expect(onChange).toHaveBeenLastCalledWith({ makeFormal: ALT_F }));
    expect(screen.getByRole("alert")).toHaveTextContent("Shortcut Ctrl+Alt+K could not be registered: another application holds it");
  });
});
