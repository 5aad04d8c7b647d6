import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { protocol } from "../../lib/host";
import { renderInApp } from "../../lib/ui/testing";
import { ActionShortcuts } from "./ActionShortcuts";

afterEach(cleanup);

let host: FakeHost;

beforeEach(() => {
  host = installFakeHost();
  host.on("app.captureRoute", () => "x11");
  host.on(protocol.shortcutSetPaused, () => null);
});

afterEach(() => host.uninstall());

function setup(shortcuts: Record<string, string> = {}) {
  const onChange = vi.fn();
  const view = renderInApp(<ActionShortcuts customOptions={[]} shortcuts={shortcuts} registrations={{}} onChange={onChange} />);
  return { onChange, ...view };
}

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
});
