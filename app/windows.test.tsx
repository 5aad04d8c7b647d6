import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { protocol, type KeyReading } from "./lib/host";
import { KEY_REFUSED_MESSAGE, NO_TEXT_MESSAGE } from "./features/enhance";
import { installFakeHost, type FakeHost } from "./lib/host/fakeHost";
import { renderInApp } from "./lib/ui/testing";
import { FloatingWindow } from "./windows/FloatingWindow";
import { MainWindow } from "./windows/MainWindow";

vi.setConfig({ testTimeout: 30_000 });

const ACTIONS = ["Fix Grammar", "Natural", "Formal", "Polite", "Shorter", "Longer", "Creative"];

let host: FakeHost;
let clipboardText: string | null;

function openAiAnswer(text: string, usage: object | null = { prompt_tokens: 1000, completion_tokens: 500, total_tokens: 1500 }) {
  return {
    status: 200,
    body: JSON.stringify({ choices: [{ message: { content: text } }], ...(usage ? { usage } : {}) }),
  };
}

function start({
  key = "sk-test",
  label = "main",
  keyring,
  strict = false,
}: { key?: string; label?: string; keyring?: () => Promise<KeyReading>; strict?: boolean } = {}) {
  host = installFakeHost({ label });
  const reading: KeyReading = key ? { status: "found", key } : { status: "missing" };
  host.on("keyring.get", keyring ?? (() => reading));
  host.on("keyring.set", () => null);
  host.on("keyring.delete", () => null);
  host.on("shortcut.isRegistered", () => false);
  host.on("shortcut.register", () => null);
  host.on("shortcut.unregister", () => null);
  host.on("clipboard.writeText", ({ text }) => void (clipboardText = text as string));
  host.on("http.request", () => openAiAnswer("Fixed text.\n  Second line."));
  host.on("app.name", () => "Parlevo");
  host.on("app.version", () => "1.0.2");
  host.on("app.listen", () => null);
  const view = label === "floating" ? <FloatingWindow /> : <MainWindow />;
  return renderInApp(strict ? <StrictMode>{view}</StrictMode> : view);
}

async function keyLoaded() {
  await waitFor(() => expect(host.callsOf("keyring.get")).not.toHaveLength(0));
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

// A button's name starts with its icon's label; the visible text ends it.
const button = (text: string) => screen.getByRole("button", { name: new RegExp(`${text}$`) });
const textBox = () => screen.getByPlaceholderText("Enter your text here, then click any option below to improve it...");
const sentContent = (index = 0) =>
  JSON.parse(host.callsOf("http.request")[index]!.args.body as string).messages[1].content as string;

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
    await keyLoaded();
    const actions = ACTIONS.map((name) => button(name));
    for (const text of ["", "  \n\t "]) {
      fireEvent.change(textBox(), { target: { value: text } });
      for (const action of actions) expect(action).toBeDisabled();
    }
    fireEvent.change(textBox(), { target: { value: " x " } });
    for (const action of actions) expect(action).toBeEnabled();
    expect(host.callsOf("http.request")).toEqual([]);
  });

  it("asks for a key, opens the settings dialog beneath, and sends nothing", async () => {
    start({ key: "" });
    await keyLoaded();
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Fix Grammar"));
    expect(await screen.findByText("API Key Required", { selector: ".ant-modal-confirm-title" })).toBeInTheDocument();
    expect(screen.getByText("Please configure your API key in settings.")).toBeInTheDocument();
    expect(await screen.findByRole("tab", { name: "API Configuration" })).toBeInTheDocument();
    expect(host.callsOf("http.request")).toEqual([]);
  });

  it("asks for a server, not a key, when the provider is the user's own server", async () => {
    localStorage.setItem("parlevo-settings", '{"provider":"compatible","modelName":"llama3","customOptions":[]}');
    start({ key: "" });
    await keyLoaded();
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Fix Grammar"));
    expect(await screen.findByText("Server Required", { selector: ".ant-modal-confirm-title" })).toBeInTheDocument();
    expect(screen.getByText("Please connect your OpenAI-compatible server in settings.")).toBeInTheDocument();
    expect(screen.queryByText("API Key Required")).not.toBeInTheDocument();
    expect(await screen.findByRole("tab", { name: "API Configuration" })).toBeInTheDocument();
    expect(host.callsOf("http.request")).toEqual([]);
  });

  it("sends a key of spaces and shows the provider's refusal", async () => {
    start({ key: "   " });
    await keyLoaded();
    host.on("http.request", () => ({ status: 401, body: '{"error":{"message":"Incorrect API key provided"}}' }));
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Polite"));
    expect(await screen.findByText("Enhancement Failed")).toBeInTheDocument();
    expect(screen.getByText(`${KEY_REFUSED_MESSAGE} The provider said: "Incorrect API key provided"`)).toBeInTheDocument();
    expect(clipboardText).toBeNull();
    expect(screen.queryByText(/^Total:/)).not.toBeInTheDocument();
  });

  it("shows the result, copies it, and records the usage with its tags and totals", async () => {
    start();
    await keyLoaded();
    fireEvent.change(textBox(), { target: { value: "  teh text\n" } });
    fireEvent.click(button("Fix Grammar"));

    expect(await screen.findByText("Text copied to clipboard!")).toBeInTheDocument();
    expect(sentContent()).toBe("Fix grammar and spelling.\n\n  teh text\n");
    expect(clipboardText).toBe("Fixed text.\n  Second line.");
    const paragraph = document.querySelector(".result-paragraph")!;
    expect(paragraph.textContent).toBe("Fixed text.\n  Second line.");
    expect(screen.getByText("✨ Enhanced Result")).toBeInTheDocument();
    // gpt-5-nano: 1000 prompt and 500 completion tokens cost $0.00025.
    expect(screen.getByText("$0.0003")).toBeInTheDocument();
    expect(screen.getByText("1.5K tokens")).toBeInTheDocument();
    expect(screen.getByText("Total: $0.0003")).toBeInTheDocument();
    expect(screen.getByText("1.5K tokens • 1 requests")).toBeInTheDocument();
    // The input stays for the next action.
    expect(textBox()).toHaveValue("  teh text\n");
  });

  it("records nothing and shows no tags for a model without a price", async () => {
    localStorage.setItem("parlevo-settings", '{"provider":"openai","modelName":"o9-unknown","customOptions":[]}');
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    start();
    await keyLoaded();
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Formal"));
    expect(await screen.findByText("Text copied to clipboard!")).toBeInTheDocument();
    expect(screen.queryByText(/tokens$/)).not.toBeInTheDocument();
    expect(screen.queryByText(/^Total:/)).not.toBeInTheDocument();
    expect(warn).toHaveBeenCalled();
  });

  it("fails an empty answer with a clear sentence and copies nothing", async () => {
    start();
    await keyLoaded();
    host.on("http.request", () => openAiAnswer("", null));
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Shorter"));
    expect(await screen.findByText(NO_TEXT_MESSAGE)).toBeInTheDocument();
    expect(clipboardText).toBeNull();
  });

  it("says when the clipboard refused the result, and a copy by hand mends the note", async () => {
    start();
    await keyLoaded();
    host.on("clipboard.writeText", () => {
      throw new Error("clipboard unavailable");
    });
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Natural"));
    expect(
      await screen.findByText("The text could not be copied to the clipboard. Use the copy button beside the result."),
    ).toBeInTheDocument();
    expect(screen.queryByText("Text copied to clipboard!")).not.toBeInTheDocument();
    // The usage of the answered request is recorded all the same.
    expect(screen.getByText("Total: $0.0003")).toBeInTheDocument();

    host.on("clipboard.writeText", ({ text }) => void (clipboardText = text as string));
    fireEvent.click(button("Copy result"));
    expect(await screen.findByText("Text copied to clipboard!")).toBeInTheDocument();
    expect(clipboardText).toBe("Fixed text.\n  Second line.");
  });

  it("sends a custom option's prompt from its button", async () => {
    localStorage.setItem(
      "parlevo-settings",
      '{"provider":"openai","modelName":"gpt-5-nano","customOptions":[{"label":"Emojify","prompt":"Add emojis","id":"custom_1"}]}',
    );
    start();
    await keyLoaded();
    fireEvent.change(textBox(), { target: { value: "Hello" } });
    fireEvent.click(button("Emojify"));
    await screen.findByText("Text copied to clipboard!");
    expect(sentContent()).toBe("Add emojis\n\nHello");
  });

  it("keeps one button per built-in action when there are no custom options", async () => {
    start();
    await keyLoaded();
    const row = button("Fix Grammar").closest(".ant-space") as HTMLElement;
    expect(within(row).getAllByRole("button").map((b) => b.textContent)).toEqual(ACTIONS);
  });
});

describe("main window and the status icon", () => {
  it("opens the settings dialog when the host asks for it", async () => {
    start();
    await keyLoaded();
    expect(screen.queryByRole("tab", { name: "API Configuration" })).not.toBeInTheDocument();
    act(() => host.emit({ type: protocol.openSettingsEvent, payload: null }));
    expect(await screen.findByRole("tab", { name: "API Configuration" })).toBeInTheDocument();
  });
});

describe("main window and the shortcuts", () => {
  it("binds both shortcuts, and the capture shortcut uses the main window's settings and dialog", async () => {
    start({ key: "" });
    host.on("window.show", () => null);
    host.on("window.focus", () => null);
    await keyLoaded();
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

  it("lets a capture pressed before the keyring answered wait for the stored key", async () => {
    let answer!: (reading: KeyReading) => void;
    start({ keyring: () => new Promise((resolve) => (answer = resolve)) });
    host.on("window.list", () => ["main"]);
    host.on("window.create", () => null);
    host.on("get_selected_text", () => "captured words");
    await waitFor(() => expect(host.callsOf("shortcut.register")).toHaveLength(2));
    act(() => host.emit({ type: "shortcut", payload: { shortcut: "CommandOrControl+Shift+G", id: 1, state: "Pressed" } }));
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(host.callsOf("get_selected_text")).toEqual([]);

    act(() => answer({ status: "found", key: "sk-stored" }));
    await waitFor(() => expect(host.callsOf("window.create")).toHaveLength(1));
    expect(localStorage.getItem("floating-selected-text")).toBe("captured words");
    expect(screen.queryByText("API Key Required")).not.toBeInTheDocument();
  });

  it("binds an action's own shortcut, whose press captures and hands that action over", async () => {
    localStorage.setItem("parlevo-settings", JSON.stringify({ actionShortcuts: { makeFormal: "CommandOrControl+Alt+F" } }));
    start();
    host.on("window.list", () => ["main"]);
    host.on("window.create", () => null);
    host.on("get_selected_text", () => "captured words");
    await keyLoaded();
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

  it("gives the floating window one settings store and one ledger", async () => {
    // A damaged record is reported once per store that loads it.
    localStorage.setItem("parlevo-settings", '{"provider":5}');
    localStorage.setItem("parlevo-token-stats", '{"history":5}');
    localStorage.setItem("floating-selected-text", "captured words");
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    start({ label: "floating" });
    expect(await screen.findByText("captured words")).toBeInTheDocument();
    await keyLoaded();
    expect(host.callsOf("keyring.get")).toHaveLength(1);
    const reported = (text: string) => errors.mock.calls.filter(([first]) => String(first).includes(text));
    expect(reported("Ignored invalid stored settings")).toHaveLength(1);
    expect(reported("Ignored invalid members of the stored token stats")).toHaveLength(1);
  });

  it("loaded out of sight, takes the text, settings, key and ledger of the moment it is first shown, once", async () => {
    localStorage.setItem("parlevo-settings", '{"provider":"openai","customOptions":[{"label":"Old","prompt":"o","id":"custom_1"}]}');
    visibility = "hidden";
    start({ label: "floating", key: "sk-old" });
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(host.calls).toEqual([]);
    // Whatever it readies meanwhile is hidden from everyone.
    expect(screen.queryAllByRole("button")).toEqual([]);

    // Meanwhile the main window changes the settings and the key, records a request and captures.
    localStorage.setItem("parlevo-settings", '{"provider":"openai","customOptions":[{"label":"Emoji","prompt":"e","id":"custom_2"}]}');
    localStorage.setItem("parlevo-token-stats", '{"totalCost":0.5,"totalTokens":1500,"requestCount":1,"history":[]}');
    localStorage.setItem("floating-selected-text", "captured words");
    host.on("keyring.get", () => ({ status: "found", key: "sk-new" }));
    becomes("visible");

    expect(await screen.findByText("captured words")).toBeInTheDocument();
    expect(screen.getByText("$0.50 • 1.5K")).toBeInTheDocument();
    expect(button("Emoji")).toBeInTheDocument();
    expect(screen.queryByText("Old")).not.toBeInTheDocument();
    expect(localStorage.getItem("floating-selected-text")).toBeNull();
    expect(document.querySelector(".app-container")).toBeNull();
    await keyLoaded();
    fireEvent.click(button("Fix Grammar"));
    await waitFor(() => expect(host.callsOf("http.request")).toHaveLength(1));
    expect(JSON.stringify(host.callsOf("http.request")[0]!.args)).toContain("Bearer sk-new");

    // Hidden and brought back by the show shortcut: the text of a later capture is not its own.
    localStorage.setItem("floating-selected-text", "later words");
    becomes("hidden");
    becomes("visible");
    expect(screen.getByText("captured words")).toBeInTheDocument();
    expect(screen.queryByText("later words")).not.toBeInTheDocument();
    expect(localStorage.getItem("floating-selected-text")).toBe("later words");
    expect(host.callsOf("keyring.get")).toHaveLength(1);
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

  it("waits for the keyring when an action is pressed as the window appears, and sends the stored key", async () => {
    let answerKeyring: (reading: KeyReading) => void = () => undefined;
    localStorage.setItem("floating-selected-text", "captured words");
    start({ label: "floating", keyring: () => new Promise<KeyReading>((resolve) => (answerKeyring = resolve)) });
    expect(await screen.findByText("captured words")).toBeInTheDocument();
    fireEvent.click(button("Fix Grammar"));
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(host.callsOf("http.request")).toHaveLength(0);
    expect(screen.queryByText(/API key is required/)).not.toBeInTheDocument();

    await act(async () => answerKeyring({ status: "found", key: "sk-stored" }));
    await waitFor(() => expect(host.callsOf("http.request")).toHaveLength(1));
    expect(JSON.stringify(host.callsOf("http.request")[0]!.args)).toContain("Bearer sk-stored");
  });

  describe("with an action handed over", () => {
    const settings = { customOptions: [{ label: "Emoji", prompt: "Add emojis", id: "custom_1" }], actionShortcuts: { custom_1: "Alt+E" } };
    beforeEach(() => localStorage.setItem("parlevo-settings", JSON.stringify(settings)));

    it("runs it once as the window opens, without a click, and copies the result; binds no action shortcut", async () => {
      localStorage.setItem("floating-action", "makeFormal");
      localStorage.setItem("floating-selected-text", "captured words");
      start({ label: "floating", strict: true });
      expect(await screen.findByText("Fixed text. Second line.")).toBeInTheDocument();
      expect(sentContent()).toBe("Make formal and professional.\n\ncaptured words");
      expect(JSON.stringify(host.callsOf("http.request")[0]!.args)).toContain("Bearer sk-test");
      await waitFor(() => expect(clipboardText).toBe("Fixed text.\n  Second line."));
      expect(await screen.findByText("Enhanced text copied to clipboard!")).toBeInTheDocument();
      // The usage recorded and the note shown, nothing sends it again.
      await keyLoaded();
      expect(host.callsOf("http.request")).toHaveLength(1);
      expect(localStorage.getItem("floating-action")).toBeNull();
      expect(host.callsOf("shortcut.register").flatMap((call) => call.args.shortcuts)).not.toContain("Alt+E");
    });

    it("out of sight, runs the action of the hand-off that arrives, and not again for a later capture without one", async () => {
      visibility = "hidden";
      start({ label: "floating" });
      const handOver = (text: string, action: string | null) =>
        act(() => {
          if (action === null) localStorage.removeItem("floating-action");
          else localStorage.setItem("floating-action", action);
          localStorage.setItem("floating-selected-text", text);
          window.dispatchEvent(new StorageEvent("storage", { key: "floating-selected-text", newValue: text }));
        });
      handOver("first capture", "custom_1");
      await waitFor(() => expect(host.callsOf("http.request")).toHaveLength(1));
      expect(sentContent()).toBe("Add emojis\n\nfirst capture");

      handOver("second capture", null);
      expect(await screen.findByText("second capture")).toBeInTheDocument();
      await keyLoaded();
      expect(host.callsOf("http.request")).toHaveLength(1);
    });

    it("ignores an action deleted since, and waits for a click as after the capture shortcut", async () => {
      localStorage.setItem("floating-action", "custom_gone");
      localStorage.setItem("floating-selected-text", "captured words");
      start({ label: "floating" });
      expect(await screen.findByText("captured words")).toBeInTheDocument();
      await keyLoaded();
      expect(host.callsOf("http.request")).toEqual([]);
      fireEvent.click(button("Emoji"));
      await waitFor(() => expect(host.callsOf("http.request")).toHaveLength(1));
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
