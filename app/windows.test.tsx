import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { protocol, type CaptureNotice, type CaptureShortcuts, type Ledger, type Settings } from "./lib/host";
import {
  heldShortcuts,
  installFakeHost,
  serveCapture,
  serveHostState,
  type CaptureHost,
  type FakeHost,
  type StatefulHost,
} from "./lib/host/fakeHost";
import { renderInApp } from "./lib/ui/testing";
import { FloatingWindow } from "./windows/FloatingWindow";
import { MainWindow } from "./windows/MainWindow";

vi.setConfig({ testTimeout: 30_000 });

const ACTIONS = ["Fix Grammar", "Natural", "Formal", "Polite", "Shorter", "Longer", "Creative"];
// gpt-5-nano: 1000 prompt and 500 completion tokens cost $0.00025.
const BILLED = { promptTokens: 1000, completionTokens: 500, cost: 0.00025 };
const KEY_REFUSED = 'The provider refused the API key. Check the key in Settings. The provider said: "Incorrect API key provided"';
const NO_TEXT = "The provider returned no text. Try again or choose another model.";

let host: FakeHost;
let served: StatefulHost;
let capture: CaptureHost;
let clipboardText: string | null;

/** Presses the button the shown message dialog focused (Enter's), once it has the focus, and waits for the dialog to go. */
async function dismissedByItsFocusedButton() {
  const ok = within(document.querySelector<HTMLElement>(".ant-modal-confirm")!).getByText("OK").closest("button")!;
  await waitFor(() => expect(document.activeElement).toBe(ok));
  fireEvent.click(ok);
  await waitFor(() => expect(document.querySelector(".ant-modal-confirm")).toBeNull());
}

function start({
  key = "sk-test",
  label = "main",
  settings = {},
  ledger = {},
  strict = false,
  captured,
  heldNotice,
  shortcuts,
}: {
  key?: string | null;
  label?: string;
  settings?: Partial<Settings>;
  ledger?: Partial<Ledger>;
  strict?: boolean;
  /** A capture the host shows the window for before its page has loaded: the text, and the action. */
  captured?: [text: string, actionId?: string];
  /** A capture that ended without text before the page loaded. */
  heldNotice?: CaptureNotice["kind"];
  /** What the host holds of its shortcuts. */
  shortcuts?: CaptureShortcuts;
} = {}) {
  host = installFakeHost({ label });
  served = serveHostState(host, { settings, ledger, keys: key === null ? {} : { openai: key, gemini: key } });
  served.answerWith(() => ({ text: "Fixed text.\n  Second line.", usage: BILLED }));
  capture = serveCapture(host, shortcuts);
  if (captured) capture.arrive(...captured);
  if (heldNotice) capture.notice(heldNotice);
  host.on("clipboard.writeText", ({ text }) => void (clipboardText = text as string));
  host.on("app.name", () => "Parlevo");
  host.on("app.version", () => "1.0.2");
  host.on("app.listen", () => null);
  const view = label === "floating" ? <FloatingWindow /> : <MainWindow />;
  return renderInApp(strict ? <StrictMode>{view}</StrictMode> : view);
}

/** Resolves once the host's settings reached the view. */
async function settingsLoaded() {
  await waitFor(() => expect(host.callsOf("settings.get")).not.toHaveLength(0));
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

// A button's name starts with its icon's label; the visible text ends it.
const button = (text: string) => screen.getByRole("button", { name: new RegExp(`${text}$`) });
const textBox = () => screen.getByPlaceholderText("Enter your text here, then click any option below to improve it...");
const sent = (index = 0) => host.callsOf("enhance")[index]!.args as { actionId: string; text: string };

beforeEach(() => {
  localStorage.clear();
  clipboardText = null;
});

afterEach(() => {
  cleanup();
  host.uninstall();
  document.body.innerHTML = "";
});

describe("main view", () => {
  it("disables every action while the text is blank", async () => {
    start();
    await settingsLoaded();
    const actions = ACTIONS.map((name) => button(name));
    for (const text of ["", "  \n\t "]) {
      fireEvent.change(textBox(), { target: { value: text } });
      for (const action of actions) expect(action).toBeDisabled();
    }
    fireEvent.change(textBox(), { target: { value: " x " } });
    for (const action of actions) expect(action).toBeEnabled();
    expect(host.callsOf("enhance")).toEqual([]);
  });

  it.each([
    ["a key", {}, "API Key Required", "Please configure your API key in settings."],
    ["a server, not a key, when the provider is the user's own server", { provider: "compatible", modelName: "llama3" },
      "Server Required", "Please connect your OpenAI-compatible server in settings."],
  ])("asks for %s with its OK button focused, opens the settings once that is dismissed, and sends nothing", async (_what, settings, title, content) => {
    start({ key: null, settings });
    await settingsLoaded();
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Fix Grammar"));
    expect(await screen.findByText(title, { selector: ".ant-modal-confirm-title" })).toBeInTheDocument();
    expect(screen.getByText(content)).toBeInTheDocument();
    expect(document.querySelectorAll(".ant-modal-confirm-title")).toHaveLength(1);
    expect(screen.queryByRole("tab", { name: "API Configuration" })).not.toBeInTheDocument();
    await dismissedByItsFocusedButton();
    expect(await screen.findByRole("tab", { name: "API Configuration" })).toBeInTheDocument();
    expect(host.callsOf("enhance")).toEqual([]);
  });

  it("waits for the host's settings when an action is pressed before they arrive, rather than asking for a key", async () => {
    start();
    const answer = deferred<void>();
    const get = served.snapshot;
    host.on("settings.get", async () => {
      await answer.promise;
      return get();
    });
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Fix Grammar"));
    await act(async () => answer.resolve());
    expect(await screen.findByText("Text copied to clipboard!")).toBeInTheDocument();
    expect(screen.queryByText("API Key Required")).not.toBeInTheDocument();
  });

  it("shows the result, copies it, and shows the usage the host recorded with its tags and totals", async () => {
    start();
    await settingsLoaded();
    fireEvent.change(textBox(), { target: { value: "  teh text\n" } });
    fireEvent.click(button("Fix Grammar"));

    expect(await screen.findByText("Text copied to clipboard!")).toBeInTheDocument();
    expect(sent()).toMatchObject({ actionId: "grammarCorrection", text: "  teh text\n" });
    expect(clipboardText).toBe("Fixed text.\n  Second line.");
    const paragraph = document.querySelector(".result-paragraph")!;
    expect(paragraph.textContent).toBe("Fixed text.\n  Second line.");
    expect(screen.getByText("✨ Enhanced Result")).toBeInTheDocument();
    expect(screen.getByText("$0.0003")).toBeInTheDocument();
    expect(screen.getByText("1.5K tokens")).toBeInTheDocument();
    expect(await screen.findByText("Total: $0.0003")).toBeInTheDocument();
    expect(screen.getByText("1.5K tokens • 1 requests")).toBeInTheDocument();
    // The input stays for the next action.
    expect(textBox()).toHaveValue("  teh text\n");
  });

  it("shows no tags for an answer the provider reported no usage for, not even the last one's", async () => {
    start();
    await settingsLoaded();
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Formal"));
    expect(await screen.findByText("1.5K tokens")).toBeInTheDocument();
    served.answerWith(() => ({ text: "Unbilled." }));
    fireEvent.click(button("Polite"));
    expect(await screen.findByText("Unbilled.")).toBeInTheDocument();
    expect(screen.queryByText("1.5K tokens")).not.toBeInTheDocument();
    expect(screen.queryByText("$0.0003")).not.toBeInTheDocument();
  });

  it.each([
    ["the provider's refusal", KEY_REFUSED],
    ["an empty answer", NO_TEXT],
  ])("shows the host's sentence for %s and copies nothing", async (_name, sentence) => {
    start();
    await settingsLoaded();
    served.answerWith(() => {
      throw new Error(sentence);
    });
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Polite"));
    expect(await screen.findByText("Enhancement Failed")).toBeInTheDocument();
    expect(screen.getByText(sentence)).toBeInTheDocument();
    expect(clipboardText).toBeNull();
    expect(screen.queryByText(/^Total:/)).not.toBeInTheDocument();
  });

  it("says when the clipboard refused the result, and a copy by hand mends the note", async () => {
    start();
    await settingsLoaded();
    host.on("clipboard.writeText", () => {
      throw new Error("clipboard unavailable");
    });
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Natural"));
    expect(
      await screen.findByText("The text could not be copied to the clipboard. Use the copy button beside the result."),
    ).toBeInTheDocument();
    expect(screen.queryByText("Text copied to clipboard!")).not.toBeInTheDocument();
    // The host recorded the answered request all the same.
    expect(screen.getByText("Total: $0.0003")).toBeInTheDocument();

    host.on("clipboard.writeText", ({ text }) => void (clipboardText = text as string));
    fireEvent.click(button("Copy result"));
    expect(await screen.findByText("Text copied to clipboard!")).toBeInTheDocument();
    expect(clipboardText).toBe("Fixed text.\n  Second line.");
  });

  it("runs a custom option from its button", async () => {
    start({ settings: { customOptions: [{ label: "Emojify", prompt: "Add emojis", id: "custom_1" }] } });
    await settingsLoaded();
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Emojify"));
    await screen.findByText("Text copied to clipboard!");
    expect(sent()).toMatchObject({ actionId: "custom_1", text: "Hello" });
  });

  it("keeps one button per built-in action when there are no custom options", async () => {
    start();
    await settingsLoaded();
    const row = button("Fix Grammar").closest(".ant-space") as HTMLElement;
    expect(within(row).getAllByRole("button").map((b) => b.textContent)).toEqual(ACTIONS);
  });

  it("shows a change another window made to the settings", async () => {
    start();
    await settingsLoaded();
    served.settings.customOptions = [{ label: "Emojify", prompt: "Add emojis", id: "custom_1" }];
    act(() => served.announce());
    expect(button("Emojify")).toBeInTheDocument();
  });
});

describe("main window and the status icon", () => {
  it("opens the settings dialog when the host asks for it", async () => {
    start();
    await settingsLoaded();
    expect(screen.queryByRole("tab", { name: "API Configuration" })).not.toBeInTheDocument();
    act(() => host.emit({ type: protocol.openSettingsEvent, payload: null }));
    expect(await screen.findByRole("tab", { name: "API Configuration" })).toBeInTheDocument();
  });
});

describe("main window and the capture", () => {
  it("shows why a capture ended without text, and opens the settings only when the host asks, once that is dismissed", async () => {
    start({ key: null });
    await waitFor(() => expect(host.callsOf("capture.listen")).toHaveLength(1));
    act(() => capture.notice("keyRequired"));
    expect(await screen.findByText("Please configure your API key in settings first.")).toBeInTheDocument();
    expect(screen.queryByRole("tab", { name: "API Configuration" })).not.toBeInTheDocument();
    act(() => host.emit({ type: protocol.openSettingsEvent, payload: null }));
    // Opened beneath, the settings would take the focus, and Enter would no longer dismiss the notice.
    await act(async () => undefined);
    expect(screen.queryByRole("tab", { name: "API Configuration" })).not.toBeInTheDocument();
    await dismissedByItsFocusedButton();
    expect(await screen.findByRole("tab", { name: "API Configuration" })).toBeInTheDocument();
    // The host brings the window forward itself.
    expect(host.callsOf("window.show")).toEqual([]);
    expect(host.callsOf("window.focus")).toEqual([]);
  });

  it("shows the notice of a capture that ended before the window's page listened", async () => {
    start({ heldNotice: "noTextSelected" });
    expect(await screen.findByText("No Text Selected", { selector: ".ant-modal-confirm-title" })).toBeInTheDocument();
  });

  it("shows in the Shortcuts tab what the host holds of each action's shortcut, as it changes", async () => {
    const FORMAL = "CommandOrControl+Alt+F";
    const NOT_ACTIVE = "Not active: Shortcut Ctrl+Alt+F could not be registered: another application holds it";
    start({
      settings: { actionShortcuts: { makeFormal: FORMAL } },
      shortcuts: heldShortcuts({
        makeFormal: {
          shortcut: FORMAL,
          state: "held",
          reason: `Shortcut "${FORMAL}" could not be registered: another application holds it`,
          holder: "none",
        },
      }),
    });
    await settingsLoaded();
    act(() => host.emit({ type: protocol.openSettingsEvent, payload: null }));
    fireEvent.click(await screen.findByRole("tab", { name: "Shortcuts" }));
    expect(await screen.findByText(NOT_ACTIVE)).toBeInTheDocument();

    // Let go of by the other application: the host holds it now.
    capture.shortcuts = heldShortcuts({ makeFormal: { shortcut: FORMAL, state: "bound", holder: "parlevo" } });
    act(() => capture.announce());
    await waitFor(() => expect(screen.queryByText(NOT_ACTIVE)).not.toBeInTheDocument());
    expect(screen.getByText("Ctrl+Alt+F")).toBeInTheDocument();
  });
});

describe("floating window", () => {
  let visibility: DocumentVisibilityState;
  beforeEach(() => {
    visibility = "visible";
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
  });
  afterEach(() => {
    Reflect.deleteProperty(document, "visibilityState");
  });
  const becomes = (state: DocumentVisibilityState) =>
    act(() => {
      visibility = state;
      document.dispatchEvent(new Event("visibilitychange"));
    });
  /** Everything the page keeps in its storage, keys and values. */
  const pageStorage = () => Object.entries(localStorage).flat().join("\n");

  it("made for a capture, takes its text from the host; one settings store and one ledger, the page's records left to the main window", async () => {
    localStorage.setItem("parlevo-settings", '{"provider":"gemini"}');
    start({ label: "floating", captured: ["captured words"] });
    expect(await screen.findByText("captured words")).toBeInTheDocument();
    await settingsLoaded();
    expect(host.callsOf("capture.take")).toHaveLength(1);
    expect(host.callsOf("settings.get")).toHaveLength(1);
    expect(host.callsOf("ledger.get")).toHaveLength(1);
    expect(host.callsOf("records.import")).toEqual([]);
    expect(pageStorage()).not.toContain("captured words");
  });

  it("loaded out of sight, asks only for its capture, then takes the text, settings and ledger of the moment it comes, once", async () => {
    visibility = "hidden";
    start({ label: "floating", settings: { customOptions: [{ label: "Old", prompt: "o", id: "custom_1" }] } });
    await waitFor(() => expect(host.callsOf("capture.take")).toHaveLength(1));
    await act(async () => undefined);
    expect(host.calls.map((call) => call.name)).toEqual(["capture.take"]);
    // Whatever it readies meanwhile is hidden from everyone.
    expect(screen.queryAllByRole("button")).toEqual([]);

    // Meanwhile the main window changes the settings and a request is recorded; then a capture shows the window.
    served.settings.customOptions = [{ label: "Emoji", prompt: "e", id: "custom_2" }];
    Object.assign(served.ledger, { totalCost: 0.5, totalTokens: 1500, requestCount: 1 });
    act(() => capture.arrive("captured words"));
    becomes("visible");

    expect(await screen.findByText("captured words")).toBeInTheDocument();
    expect(await screen.findByText("$0.50 • 1.5K tokens")).toBeInTheDocument();
    expect(button("Emoji")).toBeInTheDocument();
    expect(screen.queryByText("Old")).not.toBeInTheDocument();
    expect(document.querySelector(".app-container")).toBeNull();
    fireEvent.click(button("Fix Grammar"));
    await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(1));
    expect(sent()).toMatchObject({ actionId: "grammarCorrection", text: "captured words" });

    // Its capture is its own for good: another one sent its way changes nothing.
    act(() => host.emit({ type: "capture.arrived", payload: { text: "later words", actionId: null } }));
    becomes("hidden");
    becomes("visible");
    expect(screen.getByText("captured words")).toBeInTheDocument();
    expect(screen.queryByText("later words")).not.toBeInTheDocument();
    expect(host.callsOf("capture.take")).toHaveLength(1);
    expect(host.callsOf("settings.get")).toHaveLength(1);
    expect(pageStorage()).not.toContain("captured words");
  });

  it("shown before its capture's text arrives, fills it in as it comes", async () => {
    visibility = "hidden";
    start({ label: "floating" });
    await waitFor(() => expect(host.callsOf("capture.take")).toHaveLength(1));
    becomes("visible");
    await settingsLoaded();
    act(() => capture.arrive("captured words"));
    expect(await screen.findByText("captured words")).toBeInTheDocument();
    expect(screen.getByText("14 characters")).toBeInTheDocument();
  });

  it("runs a handed custom action once the host's settings, which hold it, have arrived", async () => {
    start({
      label: "floating",
      captured: ["captured words", "custom_1"],
      settings: { customOptions: [{ label: "Emoji", prompt: "Add emojis", id: "custom_1" }] },
    });
    const answer = deferred<void>();
    const get = served.snapshot;
    host.on("settings.get", async () => {
      await answer.promise;
      return get();
    });
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(host.callsOf("enhance")).toEqual([]);
    await act(async () => answer.resolve());
    await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(1));
    expect(sent()).toMatchObject({ actionId: "custom_1", text: "captured words" });
  });

  describe("with an action handed over", () => {
    const settings = { customOptions: [{ label: "Emoji", prompt: "Add emojis", id: "custom_1" }], actionShortcuts: { custom_1: "Alt+E" } };

    it("runs it once as the window opens, without a click, and copies the result", async () => {
      start({ label: "floating", captured: ["captured words", "makeFormal"], settings, strict: true });
      expect(await screen.findByText("Fixed text. Second line.")).toBeInTheDocument();
      expect(sent()).toMatchObject({ actionId: "makeFormal", text: "captured words" });
      await waitFor(() => expect(clipboardText).toBe("Fixed text.\n  Second line."));
      expect(await screen.findByText("Enhanced text copied to clipboard!")).toBeInTheDocument();
      // The usage recorded and the note shown, nothing sends it again.
      await settingsLoaded();
      expect(host.callsOf("enhance")).toHaveLength(1);
      expect(host.callsOf("capture.take")).toHaveLength(1);
    });

    it("out of sight, runs the action of the capture that arrives", async () => {
      visibility = "hidden";
      start({ label: "floating", settings });
      await waitFor(() => expect(host.callsOf("capture.take")).toHaveLength(1));
      act(() => capture.arrive("first capture", "custom_1"));
      await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(1));
      expect(sent()).toMatchObject({ actionId: "custom_1", text: "first capture" });
    });

    it("ignores an action deleted since, and waits for a click as after the capture shortcut", async () => {
      start({ label: "floating", captured: ["captured words", "custom_gone"], settings });
      expect(await screen.findByText("captured words")).toBeInTheDocument();
      await settingsLoaded();
      expect(host.callsOf("enhance")).toEqual([]);
      fireEvent.click(button("Emoji"));
      await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(1));
    });
  });
});
