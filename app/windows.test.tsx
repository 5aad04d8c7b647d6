import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { protocol, type Ledger, type Settings, type SettingsState } from "./lib/host";
import { installFakeHost, serveHostState, type FakeHost, type StatefulHost } from "./lib/host/fakeHost";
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
let clipboardText: string | null;

function start({
  key = "sk-test",
  label = "main",
  settings = {},
  ledger = {},
  strict = false,
}: { key?: string | null; label?: string; settings?: Partial<Settings>; ledger?: Partial<Ledger>; strict?: boolean } = {}) {
  host = installFakeHost({ label });
  served = serveHostState(host, { settings, ledger, keys: key === null ? {} : { openai: key, gemini: key } });
  served.answerWith(() => ({ text: "Fixed text.\n  Second line.", usage: BILLED }));
  host.on("shortcut.isRegistered", () => false);
  host.on("shortcut.register", () => null);
  host.on("shortcut.unregister", () => null);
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

  it("asks for a key, opens the settings dialog beneath, and sends nothing", async () => {
    start({ key: null });
    await settingsLoaded();
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Fix Grammar"));
    expect(await screen.findByText("API Key Required", { selector: ".ant-modal-confirm-title" })).toBeInTheDocument();
    expect(screen.getByText("Please configure your API key in settings.")).toBeInTheDocument();
    expect(await screen.findByRole("tab", { name: "API Configuration" })).toBeInTheDocument();
    expect(host.callsOf("enhance")).toEqual([]);
  });

  it("asks for a server, not a key, when the provider is the user's own server", async () => {
    start({ key: null, settings: { provider: "compatible", modelName: "llama3" } });
    await settingsLoaded();
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Fix Grammar"));
    expect(await screen.findByText("Server Required", { selector: ".ant-modal-confirm-title" })).toBeInTheDocument();
    expect(screen.getByText("Please connect your OpenAI-compatible server in settings.")).toBeInTheDocument();
    expect(screen.queryByText("API Key Required")).not.toBeInTheDocument();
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

describe("main window and the shortcuts", () => {
  it("binds both shortcuts, and the capture shortcut uses the main window's settings and dialog", async () => {
    start({ key: null });
    host.on("window.show", () => null);
    host.on("window.focus", () => null);
    await settingsLoaded();
    await waitFor(() => expect(host.callsOf("shortcut.register")).toHaveLength(2));
    expect(host.callsOf("shortcut.register").flatMap((call) => call.args.shortcuts)).toEqual(
      expect.arrayContaining(["CommandOrControl+Shift+G", "CommandOrControl+Shift+H"]),
    );
    act(() => host.emit({ type: "shortcut", payload: { shortcut: "CommandOrControl+Shift+G", id: 1, state: "Pressed" } }));
    expect(await screen.findByText("Please configure your API key in settings first.")).toBeInTheDocument();
    expect(await screen.findByRole("tab", { name: "API Configuration" })).toBeInTheDocument();
    // A main window kept in the background comes forward with the dialog.
    await waitFor(() => expect(host.callsOf("window.focus").map((call) => call.args)).toContainEqual({ label: "main" }));
    expect(host.callsOf("window.show").map((call) => call.args)).toContainEqual({ label: "main" });
  });

  it("lets a capture pressed before the host sent the settings wait for them", async () => {
    const answer = deferred<SettingsState>();
    start();
    host.on("settings.get", () => answer.promise);
    host.on("window.list", () => ["main"]);
    host.on("window.create", () => null);
    host.on("get_selected_text", () => "captured words");
    await waitFor(() => expect(host.callsOf("shortcut.register")).toHaveLength(2));
    act(() => host.emit({ type: "shortcut", payload: { shortcut: "CommandOrControl+Shift+G", id: 1, state: "Pressed" } }));
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(host.callsOf("get_selected_text")).toEqual([]);

    act(() => answer.resolve(served.snapshot()));
    await waitFor(() => expect(host.callsOf("window.create")).toHaveLength(1));
    expect(localStorage.getItem("floating-selected-text")).toBe("captured words");
    expect(screen.queryByText("API Key Required")).not.toBeInTheDocument();
  });

  it("binds an action's own shortcut, whose press captures and hands that action over", async () => {
    start({ settings: { actionShortcuts: { makeFormal: "CommandOrControl+Alt+F" } } });
    host.on("window.list", () => ["main"]);
    host.on("window.create", () => null);
    host.on("get_selected_text", () => "captured words");
    await settingsLoaded();
    await waitFor(() => expect(host.callsOf("shortcut.register")).toHaveLength(3));
    act(() => host.emit({ type: "shortcut", payload: { shortcut: "CommandOrControl+Alt+F", id: 3, state: "Pressed" } }));
    await waitFor(() => expect(host.callsOf("window.create")).toHaveLength(1));
    expect(localStorage.getItem("floating-action")).toBe("makeFormal");
    expect(localStorage.getItem("floating-selected-text")).toBe("captured words");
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

  it("gives the floating window one settings store and one ledger, and leaves the page's records to the main window", async () => {
    localStorage.setItem("parlevo-settings", '{"provider":"gemini"}');
    localStorage.setItem("floating-selected-text", "captured words");
    start({ label: "floating" });
    expect(await screen.findByText("captured words")).toBeInTheDocument();
    await settingsLoaded();
    expect(host.callsOf("settings.get")).toHaveLength(1);
    expect(host.callsOf("ledger.get")).toHaveLength(1);
    expect(host.callsOf("records.import")).toEqual([]);
  });

  it("loaded out of sight, takes the text, settings and ledger of the moment it is first shown, once", async () => {
    visibility = "hidden";
    start({ label: "floating", settings: { customOptions: [{ label: "Old", prompt: "o", id: "custom_1" }] } });
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(host.calls).toEqual([]);
    // Whatever it readies meanwhile is hidden from everyone.
    expect(screen.queryAllByRole("button")).toEqual([]);

    // Meanwhile the main window changes the settings, a request is recorded and a capture hands its text over.
    served.settings.customOptions = [{ label: "Emoji", prompt: "e", id: "custom_2" }];
    Object.assign(served.ledger, { totalCost: 0.5, totalTokens: 1500, requestCount: 1 });
    localStorage.setItem("floating-selected-text", "captured words");
    becomes("visible");

    expect(await screen.findByText("captured words")).toBeInTheDocument();
    expect(await screen.findByText("$0.50 • 1.5K")).toBeInTheDocument();
    expect(button("Emoji")).toBeInTheDocument();
    expect(screen.queryByText("Old")).not.toBeInTheDocument();
    expect(localStorage.getItem("floating-selected-text")).toBeNull();
    expect(document.querySelector(".app-container")).toBeNull();
    fireEvent.click(button("Fix Grammar"));
    await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(1));
    expect(sent()).toMatchObject({ actionId: "grammarCorrection", text: "captured words" });

    // Hidden and brought back by the show shortcut: the text of a later capture is not its own.
    localStorage.setItem("floating-selected-text", "later words");
    becomes("hidden");
    becomes("visible");
    expect(screen.getByText("captured words")).toBeInTheDocument();
    expect(screen.queryByText("later words")).not.toBeInTheDocument();
    expect(localStorage.getItem("floating-selected-text")).toBe("later words");
    expect(host.callsOf("settings.get")).toHaveLength(1);
  });

  it("out of sight, draws a capture's text as it is handed over, and the latest one if another follows", async () => {
    visibility = "hidden";
    start({ label: "floating" });
    const handOver = (text: string) =>
      act(() => {
        // The main window writes the hand-off; the storage event reaches the other pages.
        localStorage.setItem("floating-selected-text", text);
        window.dispatchEvent(new StorageEvent("storage", { key: "floating-selected-text", newValue: text }));
      });
    handOver("first capture");
    expect(await screen.findByText("first capture")).toBeInTheDocument();
    // A capture whose window never came is followed by another before the show.
    handOver("second capture");
    expect(await screen.findByText("second capture")).toBeInTheDocument();
    expect(screen.queryByText("first capture")).not.toBeInTheDocument();

    becomes("visible");
    expect(screen.getByText("second capture")).toBeInTheDocument();
    expect(localStorage.getItem("floating-selected-text")).toBeNull();
    // Shown, it is that capture's window for good.
    handOver("third capture");
    expect(screen.getByText("second capture")).toBeInTheDocument();
    expect(screen.queryByText("third capture")).not.toBeInTheDocument();
  });

  it("runs a handed custom action once the host's settings, which hold it, have arrived", async () => {
    localStorage.setItem("floating-action", "custom_1");
    localStorage.setItem("floating-selected-text", "captured words");
    start({ label: "floating", settings: { customOptions: [{ label: "Emoji", prompt: "Add emojis", id: "custom_1" }] } });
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

    it("runs it once as the window opens, without a click, and copies the result; binds no action shortcut", async () => {
      localStorage.setItem("floating-action", "makeFormal");
      localStorage.setItem("floating-selected-text", "captured words");
      start({ label: "floating", settings, strict: true });
      expect(await screen.findByText("Fixed text. Second line.")).toBeInTheDocument();
      expect(sent()).toMatchObject({ actionId: "makeFormal", text: "captured words" });
      await waitFor(() => expect(clipboardText).toBe("Fixed text.\n  Second line."));
      expect(await screen.findByText("Enhanced text copied to clipboard!")).toBeInTheDocument();
      // The usage recorded and the note shown, nothing sends it again.
      await settingsLoaded();
      expect(host.callsOf("enhance")).toHaveLength(1);
      expect(localStorage.getItem("floating-action")).toBeNull();
      expect(host.callsOf("shortcut.register").flatMap((call) => call.args.shortcuts)).not.toContain("Alt+E");
    });

    it("out of sight, runs the action of the hand-off that arrives, and not again for a later capture without one", async () => {
      visibility = "hidden";
      start({ label: "floating", settings });
      const handOver = (text: string, action: string | null) =>
        act(() => {
          if (action === null) localStorage.removeItem("floating-action");
          else localStorage.setItem("floating-action", action);
          localStorage.setItem("floating-selected-text", text);
          window.dispatchEvent(new StorageEvent("storage", { key: "floating-selected-text", newValue: text }));
        });
      handOver("first capture", "custom_1");
      await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(1));
      expect(sent()).toMatchObject({ actionId: "custom_1", text: "first capture" });

      handOver("second capture", null);
      expect(await screen.findByText("second capture")).toBeInTheDocument();
      await settingsLoaded();
      expect(host.callsOf("enhance")).toHaveLength(1);
    });

    it("ignores an action deleted since, and waits for a click as after the capture shortcut", async () => {
      localStorage.setItem("floating-action", "custom_gone");
      localStorage.setItem("floating-selected-text", "captured words");
      start({ label: "floating", settings });
      expect(await screen.findByText("captured words")).toBeInTheDocument();
      await settingsLoaded();
      expect(host.callsOf("enhance")).toEqual([]);
      fireEvent.click(button("Emoji"));
      await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(1));
    });
  });

  it("shown before its hand-off's event arrives, keeps the text it took at the show", async () => {
    visibility = "hidden";
    start({ label: "floating" });
    localStorage.setItem("floating-selected-text", "captured words");
    becomes("visible");
    expect(await screen.findByText("captured words")).toBeInTheDocument();
    expect(localStorage.getItem("floating-selected-text")).toBeNull();
    // The storage event of that same hand-off comes after the show.
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "floating-selected-text", newValue: "captured words" }));
    });
    expect(screen.getByText("captured words")).toBeInTheDocument();
  });
});
