import { cleanup, render, renderHook, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, serveHostState, type FakeHost } from "../../lib/host/fakeHost";
import { copyFirstOnWayland, wording } from "../../lib/wording";
import type { CaptureRoute } from "../../lib/host";
import { SettingsStore, defaultSettings, noCompatibleServer, type KeyState, type SettingsSnapshot } from "../settings";
import {
  FLOATING_WINDOW,
  HANDOFF_ACTION_KEY,
  HANDOFF_FAILED,
  HANDOFF_KEY,
  KEY_REQUIRED,
  PREPARE_AFTER_CAPTURE_MS,
  PREPARE_AFTER_START_MS,
  SELECTION_TOO_LARGE,
  SERVER_REQUIRED,
  TOO_LARGE_DIALOG,
  captureSelectedText,
  showFloatingAssistant,
  keyringUnavailable,
  type CopyAnswer,
  type MessageApi,
  type ModalApi,
} from "./pipeline";
import { useSpareFloatingWindow } from "./useSpareFloatingWindow";

afterEach(cleanup);

const NOW = 1_700_000_000_000;

let host: FakeHost;
let clipboardText: string | null;
let windows: string[];
let logs: ReturnType<typeof vi.spyOn>;

function fakeModal() {
  return { info: vi.fn(), warning: vi.fn(), error: vi.fn(), success: vi.fn(), confirm: vi.fn() };
}

function fakeMessage() {
  return { info: vi.fn(), success: vi.fn(), error: vi.fn(), warning: vi.fn(), loading: vi.fn(), open: vi.fn(), destroy: vi.fn() };
}

const keyState = (stored: boolean): KeyState => ({ stored, lastFour: "", storage: "keyring", problem: null });

/** Settings the host has long sent, a key stored or not; with `server`, for the user's own server at that address. */
function answered(keyStored: boolean, server?: string, pasteInPlace = false): () => Promise<SettingsSnapshot> {
  const compatible = { ...noCompatibleServer(), baseUrl: server ?? "" };
  const provider = server === undefined ? "openai" : "compatible";
  return async () => ({
    settings: { ...defaultSettings(), provider, compatible, pasteInPlace },
    keys: { openai: keyState(keyStored), gemini: keyState(false), compatible: keyState(keyStored) },
    loaded: true,
  });
}

function dialogs(modal: ReturnType<typeof fakeModal>) {
  return (["info", "warning", "error"] as const).flatMap((kind) =>
    modal[kind].mock.calls.map(([config]) => ({ kind, title: config.title, content: config.content })),
  );
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  clipboardText = "earlier clipboard";
  windows = ["main"];
  logs = vi.spyOn(console, "log").mockImplementation(() => undefined);
  host = installFakeHost();
  host.on("window.list", () => windows);
  host.on("window.close", ({ label }) => void (windows = windows.filter((name) => name !== label)));
  host.on("window.create", ({ label }) => void windows.push(label as string));
  host.on("clipboard.writeText", ({ text }) => void (clipboardText = text as string));
  host.on("clipboard.readText", () => {
    if (clipboardText === null) throw new Error("The clipboard holds no text");
    return clipboardText;
  });
  host.on("copy_selected_text", () => ({ miss: "nothing" }));
});

afterEach(() => {
  host.uninstall();
  vi.useRealTimers();
});

interface Row {
  name: string;
  label?: string;
  /** Whether the host holds a key for the provider in force; it does unless said. */
  keyStored?: boolean;
  /** The address of the user's own server, the provider in force. */
  server?: string;
  floatingOpen?: boolean;
  selection?: string | Error;
  route?: CaptureRoute;
  /** The host's answer to the copy keystroke. */
  copy?: CopyAnswer | Error;
  /** Whether the copy keystroke was asked for. */
  copied?: boolean;
  /** What the clipboard holds, when not the earlier text. */
  clipboardHolds?: string | null;
  handoffFails?: boolean;
  createFails?: boolean;
  dialog?: { kind: string; title: string; content?: unknown };
  handoff?: string | null;
  created?: boolean;
  reads?: number;
  clipboard?: string;
  settingsOpened?: boolean;
  closedFloating?: boolean;
}

const accessibilityFails = new Error("No focused element");

const rows: Row[] = [
  { name: "in the floating window does nothing", label: "floating", selection: "text", handoff: null },
  {
    name: "without a key asks for one and opens the settings",
    keyStored: false,
    floatingOpen: true,
    dialog: { kind: "warning", ...KEY_REQUIRED },
    settingsOpened: true,
    handoff: null,
  },
  {
    name: "for the user's own server without an address asks for one and opens the settings",
    keyStored: false,
    server: "",
    dialog: { kind: "warning", ...SERVER_REQUIRED },
    settingsOpened: true,
    handoff: null,
  },
  {
    name: "for the user's own server needs no key",
    keyStored: false,
    server: "http://localhost:11434/v1",
    selection: "word",
    handoff: "word",
    created: true,
  },
  {
    name: "hands over the accessibility answer unchanged",
    selection: "  Hello,\n  world \n",
    handoff: "  Hello,\n  world \n",
    created: true,
    reads: 0,
    clipboard: "earlier clipboard",
  },
  {
    name: "closes an open floating window first",
    floatingOpen: true,
    selection: "word",
    handoff: "word",
    created: true,
    closedFloating: true,
  },
  {
    name: "falls back to the copy keystroke when accessibility fails",
    selection: accessibilityFails,
    copy: { text: "copied word" },
    handoff: "copied word",
    created: true,
    reads: 0,
    copied: true,
  },
  {
    name: "says no text was captured when nothing is copied, the clipboard left as it was",
    selection: accessibilityFails,
    copy: { miss: "nothing" },
    dialog: { kind: "warning", title: wording.noTextCaptured.title },
    handoff: null,
    reads: 0,
    clipboard: "earlier clipboard",
  },
  {
    name: "takes a copy of white space for no text",
    selection: accessibilityFails,
    copy: { text: " \n\t" },
    dialog: { kind: "warning", title: wording.noTextCaptured.title },
    handoff: null,
  },
  {
    name: "refuses a copy the host finds too large",
    selection: accessibilityFails,
    copy: { miss: "tooLarge" },
    dialog: { kind: "info", ...TOO_LARGE_DIALOG },
    handoff: null,
    created: false,
  },
  {
    name: "reports a copy keystroke that cannot be sent",
    selection: accessibilityFails,
    copy: { miss: "unavailable" },
    dialog: { kind: "error", ...wording.copyKeystrokeFailed },
    handoff: null,
    reads: 0,
    clipboard: "earlier clipboard",
  },
  {
    name: "takes a copy command that fails outright for one that cannot be sent",
    selection: accessibilityFails,
    copy: new Error("Command copy_selected_text not found"),
    dialog: { kind: "error", ...wording.copyKeystrokeFailed },
    handoff: null,
  },
  {
    name: "on Wayland without the copy keystroke takes what the user copied beforehand, leaving it there",
    selection: accessibilityFails,
    route: "waylandCustomShortcut",
    copy: { miss: "unavailable" },
    handoff: "earlier clipboard",
    created: true,
    reads: 1,
    clipboard: "earlier clipboard",
  },
  {
    name: "on Wayland without the copy keystroke and nothing copied asks the user to copy first",
    selection: accessibilityFails,
    route: "waylandDataControl",
    copy: { miss: "unavailable" },
    clipboardHolds: null,
    dialog: { kind: "warning", title: copyFirstOnWayland.title },
    handoff: null,
    reads: 1,
  },
  {
    name: "on Wayland with the copy keystroke copies as on X11",
    selection: accessibilityFails,
    route: "waylandDataControl",
    copy: { text: "copied word" },
    handoff: "copied word",
    created: true,
    reads: 0,
    copied: true,
  },
  {
    name: "refuses a selection the host finds too large, without the clipboard fallback",
    selection: new Error(SELECTION_TOO_LARGE),
    dialog: { kind: "info", ...TOO_LARGE_DIALOG },
    handoff: null,
    created: false,
    reads: 0,
    copied: false,
    clipboard: "earlier clipboard",
  },
  {
    name: "says nothing is selected for white space",
    selection: " \n\t ",
    dialog: { kind: "info", title: "No Text Selected", content: wording.noTextSelected },
    handoff: null,
  },
  {
    name: "refuses to open an empty window when the hand-off cannot be stored",
    selection: "x".repeat(1000),
    handoffFails: true,
    dialog: { kind: "error", ...HANDOFF_FAILED },
    handoff: null,
    created: false,
  },
  {
    name: "reports a window that cannot be created",
    selection: "word",
    createFails: true,
    dialog: { kind: "error", title: "Window Creation Failed", content: "Failed to create floating window. Please try again." },
    handoff: null,
  },
];

describe("captureSelectedText", () => {
  it.each(rows)("$name", async (row) => {
    if (row.label) {
      host.uninstall();
      const labelled = installFakeHost({ label: row.label });
      Object.assign(host, labelled);
    }
    if (row.floatingOpen) windows.push("floating");
    host.on("get_selected_text", () => {
      if (row.selection instanceof Error) throw row.selection;
      return row.selection;
    });
    host.on("app.captureRoute", () => row.route ?? "x11");
    host.on("copy_selected_text", () => {
      if (row.copy instanceof Error) throw row.copy;
      return row.copy ?? { miss: "nothing" };
    });
    if (row.clipboardHolds !== undefined) clipboardText = row.clipboardHolds;
    let reads = 0;
    host.on("clipboard.readText", () => {
      reads += 1;
      if (clipboardText === null) throw new Error("The clipboard holds no text");
      return clipboardText;
    });
    if (row.createFails) {
      host.on("window.create", () => {
        throw new Error("Window with label floating already exists");
      });
    }
    const setItem = Storage.prototype.setItem;
    if (row.handoffFails) {
      vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
        if (key === HANDOFF_KEY) throw new DOMException("quota", "QuotaExceededError");
        setItem.call(this, key, value);
      });
    }

    const modal = fakeModal();
    const openSettings = vi.fn();
    const done = captureSelectedText({
      settledSettings: answered(row.keyStored ?? true, row.server),
      openSettings,
      modal: modal as unknown as ModalApi,
      message: fakeMessage() as unknown as MessageApi,
    });
    await vi.runAllTimersAsync();
    await expect(done).resolves.toBeUndefined();

    const shown = dialogs(modal);
    if (row.dialog) {
      expect(shown).toHaveLength(1);
      expect(shown[0]).toMatchObject(row.dialog);
    } else {
      expect(shown).toEqual([]);
    }
    expect(localStorage.getItem(HANDOFF_KEY)).toBe(row.handoff ?? null);
    if (row.created !== undefined) expect(host.callsOf("window.create").length > 0).toBe(row.created);
    if (row.created) expect(host.callsOf("window.create")[0]!.args).toEqual(FLOATING_WINDOW);
    if (row.reads !== undefined) expect(reads).toBe(row.reads);
    if (row.copied !== undefined) expect(host.callsOf("copy_selected_text").length > 0).toBe(row.copied);
    if (row.clipboard !== undefined) expect(clipboardText).toBe(row.clipboard);
    // The user's clipboard is theirs: a capture never writes to it.
    expect(host.callsOf("clipboard.writeText")).toEqual([]);
    expect(openSettings).toHaveBeenCalledTimes(row.settingsOpened ? 1 : 0);
    expect(host.callsOf("window.close").length).toBe(row.closedFloating ? 1 : 0);
    if (row.label === "floating") expect(host.calls).toEqual([]);
    expect(logs).not.toHaveBeenCalled();
  });

  it("defines the floating window", () => {
    expect(FLOATING_WINDOW).toEqual({
      label: "floating",
      url: "/floating.html",
      title: "Parlevo",
      width: 600,
      height: 700,
      alwaysOnTop: true,
      decorations: true,
      resizable: true,
      skipTaskbar: true,
      center: true,
      visible: true,
      focus: true,
    });
  });

  it("goes on right after closing and copies at once, reading no clipboard", async () => {
    windows.push("floating");
    const at: Record<string, number[]> = {};
    const stamp = (name: string) => (at[name] ??= []).push(Date.now() - NOW);
    host.on("window.close", () => void stamp("close"));
    host.on("get_selected_text", () => {
      stamp("select");
      throw accessibilityFails;
    });
    host.on("copy_selected_text", () => {
      stamp("copy");
      return { text: "copied" };
    });
    host.on("clipboard.readText", () => {
      stamp("read");
      return clipboardText;
    });
    const done = captureSelectedText({
      settledSettings: answered(true),
      openSettings: vi.fn(),
      modal: fakeModal() as unknown as ModalApi,
      message: fakeMessage() as unknown as MessageApi,
    });
    await vi.runAllTimersAsync();
    await done;
    expect(at).toEqual({ close: [0], select: [0], copy: [0] });
  });

  it("runs one capture at a time: a press while one runs is dropped", async () => {
    let answerCopy: (answer: CopyAnswer) => void = () => undefined;
    host.on("get_selected_text", () => {
      throw accessibilityFails;
    });
    host.on("copy_selected_text", () => new Promise<CopyAnswer>((resolve) => (answerCopy = resolve)));
    const deps = {
      settledSettings: answered(true),
      openSettings: vi.fn(),
      modal: fakeModal() as unknown as ModalApi,
      message: fakeMessage() as unknown as MessageApi,
    };
    const first = captureSelectedText(deps);
    await vi.runAllTimersAsync();
    // A shortcut set off by the copy keystroke itself, or a second press.
    const second = captureSelectedText(deps, "formal");
    await vi.runAllTimersAsync();
    await second;
    answerCopy({ text: "copied once" });
    await vi.runAllTimersAsync();
    await first;
    expect(host.callsOf("get_selected_text")).toHaveLength(1);
    expect(host.callsOf("copy_selected_text")).toHaveLength(1);
    expect(localStorage.getItem(HANDOFF_KEY)).toBe("copied once");
    expect(localStorage.getItem(HANDOFF_ACTION_KEY)).toBeNull();

    // Once it has ended, the next press captures again.
    host.on("copy_selected_text", () => ({ text: "copied again" }));
    const third = captureSelectedText(deps);
    await vi.runAllTimersAsync();
    await third;
    expect(localStorage.getItem(HANDOFF_KEY)).toBe("copied again");
  });

  it("creates the new floating window only once the earlier one's close has resolved", async () => {
    windows.push("floating");
    const order: string[] = [];
    host.on("window.close", () =>
      new Promise((resolve) =>
        setTimeout(() => {
          order.push("closed");
          windows = ["main"];
          resolve(null);
        }, 300),
      ),
    );
    host.on("get_selected_text", () => "word");
    host.on("window.create", ({ label }) => {
      order.push("create");
      windows.push(label as string);
    });
    const done = captureSelectedText({
      settledSettings: answered(true),
      openSettings: vi.fn(),
      modal: fakeModal() as unknown as ModalApi,
      message: fakeMessage() as unknown as MessageApi,
    });
    await vi.runAllTimersAsync();
    await done;
    expect(order).toEqual(["closed", "create"]);
  });

  it.each([
    ["off: asks nothing more", false, ["get_selected_text", "window.create"]],
    ["on: notes the window the text came from before the floating window opens", true,
      ["remember_paste_target", "get_selected_text", "window.create"]],
    ["on, even when the host cannot tell: the capture goes on", "refused" as const,
      ["remember_paste_target", "get_selected_text", "window.create"]],
  ])("with paste in place %s", async (_name, pasteInPlace, calls) => {
    const order: string[] = [];
    host.on("remember_paste_target", () => {
      order.push("remember_paste_target");
      if (pasteInPlace === "refused") throw new Error("No application window had the focus when the text was captured");
      return null;
    });
    host.on("get_selected_text", () => {
      order.push("get_selected_text");
      return "word";
    });
    host.on("window.create", ({ label }) => {
      order.push("window.create");
      windows.push(label as string);
    });
    const modal = fakeModal();
    const done = captureSelectedText({
      settledSettings: answered(true, undefined, pasteInPlace !== false),
      openSettings: vi.fn(),
      modal: modal as unknown as ModalApi,
      message: fakeMessage() as unknown as MessageApi,
    });
    await vi.runAllTimersAsync();
    await done;
    expect(order).toEqual(calls);
    expect(dialogs(modal)).toEqual([]);
  });

  it("lays out the no-text dialog as paragraphs and a numbered list", () => {
    const modal = fakeModal();
    host.on("get_selected_text", () => {
      throw accessibilityFails;
    });
    const done = captureSelectedText({
      settledSettings: answered(true),
      openSettings: vi.fn(),
      modal: modal as unknown as ModalApi,
      message: fakeMessage() as unknown as MessageApi,
    });
    return vi.runAllTimersAsync().then(async () => {
      await done;
      render(modal.warning.mock.calls[0]![0].content as ReactElement);
      const { intro, lead, steps } = wording.noTextCaptured;
      expect(screen.getByText(intro).tagName).toBe("P");
      expect(screen.getByText(lead)).toHaveStyle({ marginTop: "12px" });
      const list = screen.getByRole("list");
      expect(list.tagName).toBe("OL");
      expect(list).toHaveStyle({ marginTop: "8px", paddingLeft: "20px" });
      expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toEqual(steps);
    });
  });
});

describe("captureSelectedText with an action", () => {
  const run = async (actionId?: string) => {
    const modal = fakeModal();
    const done = captureSelectedText(
      {
        settledSettings: answered(true),
        openSettings: vi.fn(),
        modal: modal as unknown as ModalApi,
        message: fakeMessage() as unknown as MessageApi,
      },
      actionId,
    );
    await vi.runAllTimersAsync();
    await done;
    return dialogs(modal);
  };

  beforeEach(() => void host.on("get_selected_text", () => "some words"));

  it("hands the action over before the text, whose arrival a hidden window acts on", async () => {
    const writes: string[] = [];
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      writes.push(key);
      setItem.call(this, key, value);
    });
    expect(await run("makeFormal")).toEqual([]);
    expect(writes).toEqual([HANDOFF_ACTION_KEY, HANDOFF_KEY]);
    expect(localStorage.getItem(HANDOFF_ACTION_KEY)).toBe("makeFormal");
    expect(localStorage.getItem(HANDOFF_KEY)).toBe("some words");
    expect(host.callsOf("window.create")).toHaveLength(1);
  });

  it("leaves no action for the next window when the capture shortcut hands text over alone", async () => {
    localStorage.setItem(HANDOFF_ACTION_KEY, "makeFormal");
    await run();
    expect(localStorage.getItem(HANDOFF_ACTION_KEY)).toBeNull();
    expect(localStorage.getItem(HANDOFF_KEY)).toBe("some words");
  });

  it("withdraws the action with the text when the window cannot be made", async () => {
    host.on("window.create", () => {
      throw new Error("no window");
    });
    expect((await run("makeFormal")).map((dialog) => dialog.title)).toEqual(["Window Creation Failed"]);
    expect(localStorage.getItem(HANDOFF_ACTION_KEY)).toBeNull();
    expect(localStorage.getItem(HANDOFF_KEY)).toBeNull();
  });
});

describe("captureSelectedText and the host's settings", () => {
  const NOT_RESPONDING = "The system keyring is not responding";

  it.each([
    {
      name: "waits for settings still on their way and then uses the key",
      key: "sk-stored",
      proceeds: true,
    },
    {
      name: "names a keyring that could not be read instead of asking for a key",
      problem: NOT_RESPONDING,
      dialog: keyringUnavailable(NOT_RESPONDING),
    },
    {
      name: "uses a key kept in memory while the keyring is unavailable",
      key: "sk-typed-this-run",
      problem: NOT_RESPONDING,
      proceeds: true,
    },
    {
      name: "asks for a key when the host holds none",
      dialog: KEY_REQUIRED,
      settingsOpened: true,
    },
  ])("$name", async ({ key, problem, proceeds, dialog, settingsOpened }) => {
    const served = serveHostState(host, { keys: key === undefined ? {} : { openai: key } });
    if (problem) served.storage.openai = { storage: "memory-only", problem };
    // The host's settings arrive long after the shortcut was pressed.
    host.on("settings.get", () => new Promise((resolve) => setTimeout(() => resolve(served.snapshot()), 3000)));
    host.on("get_selected_text", () => "word");
    const store = new SettingsStore();
    store.start();
    expect(store.getSnapshot().loaded).toBe(false);

    const modal = fakeModal();
    const openSettings = vi.fn();
    const done = captureSelectedText({
      settledSettings: store.settled,
      openSettings,
      modal: modal as unknown as ModalApi,
      message: fakeMessage() as unknown as MessageApi,
    });
    await vi.runAllTimersAsync();
    await done;

    expect(dialogs(modal)).toEqual(dialog ? [{ kind: "warning", ...dialog }] : []);
    expect(host.callsOf("get_selected_text")).toHaveLength(proceeds ? 1 : 0);
    expect(localStorage.getItem(HANDOFF_KEY)).toBe(proceeds ? "word" : null);
    expect(openSettings).toHaveBeenCalledTimes(settingsOpened ? 1 : 0);
  });
});

describe("showFloatingAssistant", () => {
  it("focuses, shows and raises an open floating window, in that order", async () => {
    windows.push("floating");
    for (const name of ["window.focus", "window.show", "window.setAlwaysOnTop"]) host.on(name, () => null);
    const message = fakeMessage();
    await showFloatingAssistant({ message: message as unknown as MessageApi });
    expect(host.calls.map((call) => [call.name, call.args])).toEqual([
      ["window.list", {}],
      ["window.focus", { label: "floating" }],
      ["window.show", { label: "floating" }],
      ["window.setAlwaysOnTop", { label: "floating", alwaysOnTop: true }],
    ]);
    expect(message.info).not.toHaveBeenCalled();
  });

  it.each([
    ["no floating window", () => ["main"]],
    ["a failed lookup", () => {
      throw new Error("lookup failed");
    }],
  ])("says so for 2 seconds with %s", async (_name, list) => {
    host.on("window.list", list);
    const message = fakeMessage();
    await showFloatingAssistant({ message: message as unknown as MessageApi });
    expect(message.info).toHaveBeenCalledWith({ content: wording.noFloatingWindow, duration: 2 });
  });

  it("drops a failure of the window operations", async () => {
    windows.push("floating");
    host.on("window.focus", () => {
      throw new Error("gone");
    });
    const message = fakeMessage();
    await expect(showFloatingAssistant({ message: message as unknown as MessageApi })).resolves.toBeUndefined();
    expect(message.info).not.toHaveBeenCalled();
  });
});

describe("spare floating window", () => {
  const deps = (modal = fakeModal()) => ({
    settledSettings: answered(true),
    openSettings: vi.fn(),
    modal: modal as unknown as ModalApi,
    message: fakeMessage() as unknown as MessageApi,
  });

  it("is prepared with the floating window's definition once the shown one has had time to settle", async () => {
    host.on("get_selected_text", () => "word");
    let created!: () => void;
    host.on("window.create", () => new Promise<void>((resolve) => (created = resolve)));
    await captureSelectedText(deps());
    await vi.advanceTimersByTimeAsync(10 * PREPARE_AFTER_CAPTURE_MS);
    expect(host.callsOf("window.prepare")).toEqual([]);

    created();
    await vi.advanceTimersByTimeAsync(PREPARE_AFTER_CAPTURE_MS - 1);
    expect(host.callsOf("window.prepare")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf("window.prepare").map((call) => call.args)).toEqual([FLOATING_WINDOW]);
  });

  it("is not prepared after a window that could not be made", async () => {
    host.on("get_selected_text", () => "word");
    host.on("window.create", () => {
      throw new Error("Window with label floating already exists");
    });
    await captureSelectedText(deps());
    await vi.runAllTimersAsync();
    expect(host.callsOf("window.prepare")).toEqual([]);
  });

  it("is given up without a word when the host cannot prepare one", async () => {
    const errors = vi.spyOn(console, "error");
    host.on("window.prepare", () => {
      throw new Error("Operation window.prepare is not available on this platform");
    });
    host.on("get_selected_text", () => "word");
    const modal = fakeModal();
    await captureSelectedText(deps(modal));
    await vi.runAllTimersAsync();
    expect(host.callsOf("window.prepare")).toHaveLength(1);
    expect(dialogs(modal)).toEqual([]);
    expect(errors).not.toHaveBeenCalled();
  });

  it("is prepared once after the main window starts, and not by a window gone before then", async () => {
    const started = renderHook(() => useSpareFloatingWindow());
    await vi.advanceTimersByTimeAsync(PREPARE_AFTER_START_MS - 1);
    expect(host.callsOf("window.prepare")).toEqual([]);
    await vi.advanceTimersByTimeAsync(10 * PREPARE_AFTER_START_MS);
    expect(host.callsOf("window.prepare").map((call) => call.args)).toEqual([FLOATING_WINDOW]);
    started.unmount();

    const gone = renderHook(() => useSpareFloatingWindow());
    gone.unmount();
    await vi.runAllTimersAsync();
    expect(host.callsOf("window.prepare")).toHaveLength(1);
  });
});
