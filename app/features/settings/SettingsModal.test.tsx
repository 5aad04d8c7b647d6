import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { CustomOption } from "./catalog";
import { defaultSettings, noCompatibleServer, type KeyState, type Settings } from "./store";
import { countWords } from "./countWords";
import { protocol } from "../../lib/host";
import { SettingsModal, type SettingsModalProps } from "./SettingsModal";
import { modelForProvider } from "./ApiTab";
import { renderInApp } from "../../lib/ui/testing";
import { heldShortcuts, installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { HOLDER_TEXTS } from "./shortcutHolders";
import { SERVER_MESSAGES } from "./compatibleServer";

const baseSettings: Settings = {
  ...defaultSettings(),
  provider: "openai",
  modelName: "gpt-4o",
  models: { openai: "gpt-4o", gemini: "gemini-2.5-flash", compatible: "" },
};
const keyState = (stored: boolean, lastFour = "", storage: KeyState["storage"] = "keyring"): KeyState => ({
  stored,
  lastFour,
  storage,
  problem: null,
});
/** What the host says of each provider's key. */
const baseKeys: Record<"openai" | "gemini" | "compatible", KeyState> = {
  openai: keyState(true, "1234"),
  gemini: keyState(true),
  compatible: keyState(false),
};

function option(n: number): CustomOption {
  return { label: `Option ${n}`, prompt: `Prompt ${n}`, id: `custom_${n}` };
}

function setup(overrides: Partial<SettingsModalProps> = {}) {
  const props: SettingsModalProps = {
    open: true,
    onClose: vi.fn(),
    settings: baseSettings,
    keys: baseKeys,
    onSave: vi.fn(async () => undefined),
    onSetKey: vi.fn(async () => undefined),
    onClearKey: vi.fn(async () => undefined),
    onAddCustomOption: vi.fn(async () => true),
    onUpdateCustomOption: vi.fn(async () => undefined),
    onDeleteCustomOption: vi.fn(async () => undefined),
    maxCustomOptions: 5,
    ...overrides,
  };
  const view = renderInApp(<SettingsModal {...props} />);
  return { props, ...view, rerender: (next: Partial<SettingsModalProps>) => view.rerender(<SettingsModal {...props} {...next} />) };
}

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const keyField = () => screen.getByPlaceholderText("Enter your API key") as HTMLInputElement;
const modelField = () => screen.getByPlaceholderText(/^Default: /) as HTMLInputElement;
const modelBox = () => document.querySelector(".ant-select-auto-complete input") as HTMLInputElement;
// Every dialog here shares one generated title id, so find a dialog by its title text; a closed
// one lingers in jsdom, which runs no leave animation, so the newest is the open one.
const dialogTitled = (title: string) => screen.getAllByText(title).at(-1)!.closest("[role=dialog]") as HTMLElement;
const type = (field: HTMLElement, value: string) => fireEvent.change(field, { target: { value } });
const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(" ");

function openOptionsTab() {
  fireEvent.click(screen.getByRole("tab", { name: "Enhancement Options" }));
}

function openNewOptionCard() {
  openOptionsTab();
  fireEvent.click(screen.getByRole("button", { name: /Add Custom Option/ }));
}

function fillOption(label: string, prompt: string) {
  type(screen.getByPlaceholderText("Option Label (e.g., 'Add Emojis')"), label);
  type(screen.getByPlaceholderText("Prompt (e.g., 'Add emojis')"), prompt);
}

async function chooseProvider(label: string) {
  fireEvent.mouseDown(screen.getAllByRole("combobox")[0]!);
  await advance(50);
  fireEvent.click(screen.getByTitle(label));
  await advance(0);
}

// The toolkit renders slowly under jsdom on small machines.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("auto-save", () => {
  it("saves once, 500 ms after the last change, the key apart from the settings, and shows the indicator", async () => {
    const { props } = setup();
    for (const key of ["s", "sk", "sk-", "sk-n", "sk-new"]) {
      type(keyField(), key);
      await advance(300);
    }
    expect(props.onSave).not.toHaveBeenCalled();
    expect(screen.getByText("Saving...")).toBeInTheDocument();

    await advance(200);
    expect(props.onSave).toHaveBeenCalledTimes(1);
    expect(props.onSave).toHaveBeenCalledWith({ provider: "openai", modelName: "gpt-4o" });
    expect(props.onSetKey).toHaveBeenCalledTimes(1);
    expect(props.onSetKey).toHaveBeenCalledWith("openai", "sk-new");
    expect(screen.queryByText("Saving...")).not.toBeInTheDocument();
    expect(screen.getByText("✓ Saved")).toBeInTheDocument();

    await advance(1999);
    expect(screen.getByText("✓ Saved")).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByText("✓ Saved")).not.toBeInTheDocument();
  });

  it("resets the indicator 2000 ms after a save even when a newer change is pending", async () => {
    setup();
    type(keyField(), "a");
    await advance(500);
    await advance(1700);
    type(keyField(), "ab");
    expect(screen.getByText("Saving...")).toBeInTheDocument();
    await advance(300);
    // The first save's reset clears the status while the second save is still pending.
    expect(screen.queryByText("Saving...")).not.toBeInTheDocument();
    expect(screen.queryByText("✓ Saved")).not.toBeInTheDocument();
    await advance(200);
    expect(screen.getByText("✓ Saved")).toBeInTheDocument();
  });

  it("says what the host refused instead of claiming the edit saved", async () => {
    const { props } = setup({
      onSave: vi.fn(async () => {
        throw new Error("The settings could not be written: No space left on device");
      }),
    });
    type(modelField(), "gpt-4o-mini");
    await advance(500);
    await advance(50);
    expect(props.onSave).toHaveBeenCalled();
    expect(screen.getByText("The settings could not be written: No space left on device")).toBeInTheDocument();
    expect(screen.queryByText("✓ Saved")).not.toBeInTheDocument();
  });

  it("saves at once when the dialog closes within the delay, and keeps no key typed in it", async () => {
    const { props, rerender } = setup();
    type(modelField(), "gpt-4o-mini");
    type(keyField(), "sk-typed");
    rerender({ open: false });
    expect(props.onSave).toHaveBeenCalledWith({ provider: "openai", modelName: "gpt-4o-mini" });
    expect(props.onSetKey).toHaveBeenCalledWith("openai", "sk-typed");
    rerender({ open: true });
    expect(keyField().value).toBe("");
    await advance(500);
    expect(props.onSave).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the host closes the window", () => window[protocol.eventHook]?.({ type: protocol.closingEvent, payload: null })],
    ["the page is hidden", () => void window.dispatchEvent(new Event("pagehide"))],
    [
      "the window becomes hidden",
      () => {
        vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
  ])("saves a pending change at once when %s", async (_when, hide) => {
    const { props } = setup();
    type(keyField(), "sk-quit");
    act(hide);
    expect(props.onSave).toHaveBeenCalledTimes(1);
    expect(props.onSetKey).toHaveBeenCalledWith("openai", "sk-quit");
    await advance(500);
    expect(props.onSave).toHaveBeenCalledTimes(1);
    expect(props.onSetKey).toHaveBeenCalledTimes(1);
  });

  it("does not save on hide when nothing is pending", async () => {
    const { props } = setup();
    act(() => void window.dispatchEvent(new Event("pagehide")));
    expect(props.onSave).not.toHaveBeenCalled();
  });

  it("never sends the form's copy of the custom options", async () => {
    const { props } = setup({ settings: { ...baseSettings, customOptions: [option(1)] } });
    type(modelField(), "gpt-4o-mini");
    await advance(500);
    expect(vi.mocked(props.onSave).mock.calls[0]![0]).not.toHaveProperty("customOptions");
  });

  it("refills a field whose stored value changed, and only that field, without saving", async () => {
    const { props, rerender } = setup();
    rerender({ settings: { ...baseSettings, modelName: "gpt-4o-mini" } });
    expect(modelField().value).toBe("gpt-4o-mini");
    await advance(1000);
    expect(props.onSave).not.toHaveBeenCalled();

    // Another change arrives while the user types: what they typed stays.
    type(modelField(), "gpt-5");
    rerender({ settings: { ...baseSettings, modelName: "gpt-4o-mini", streamAnswers: true } });
    expect(modelField().value).toBe("gpt-5");
    await advance(500);
    expect(props.onSave).toHaveBeenLastCalledWith({ provider: "openai", modelName: "gpt-5" });
  });
});

describe("model rule", () => {
  it.each([
    ["gemini", "", "gemini-2.5-flash"],
    ["gemini", "gpt-4o", "gemini-2.5-flash"],
    ["gemini", "GPT-4o", null],
    ["gemini", "gemini-2.5-pro", null],
    ["gemini", "claude", null],
    ["openai", "", "gpt-5-nano"],
    ["openai", "gemini-2.5-pro", "gpt-5-nano"],
    ["openai", "Gemini-2.5-pro", null],
    ["openai", "gpt-4o", null],
    ["compatible", "gpt-5-nano", ""],
    ["compatible", "gemini-2.5-flash", ""],
    ["compatible", "gpt-4o", null],
    ["compatible", "llama3.2", null],
    ["compatible", "", null],
  ])("provider %s with model %j gives %j", (provider, model, expected) => {
    expect(modelForProvider(provider, model)).toBe(expected);
  });

  it("switching the provider sets the model, and the save carries it", async () => {
    const { props } = setup();
    await chooseProvider("Google Gemini");
    expect(modelField().value).toBe("gemini-2.5-flash");
    expect(modelField().placeholder).toBe("Default: gemini-2.5-flash");
    expect(
      screen.getByText("Recommended: gemini-2.5-flash, gemini-2.0-flash-exp (free), gemini-2.5-pro (advanced)"),
    ).toBeInTheDocument();
    await advance(500);
    expect(props.onSave).toHaveBeenCalledWith({ provider: "gemini", modelName: "gemini-2.5-flash" });
  });

  it("shows each provider's own model, never the one of the provider before", async () => {
    const { props } = setup({
      settings: {
        ...baseSettings,
        provider: "compatible",
        modelName: "local-small",
        models: { openai: "", gemini: "gemini-2.5-pro", compatible: "local-small" },
      },
    });
    expect(modelBox().value).toBe("local-small");

    await chooseProvider("OpenAI");
    // No model of its own: the default, as a new provider shows it.
    expect(modelField().value).toBe("gpt-5-nano");
    await advance(500);
    expect(props.onSave).toHaveBeenLastCalledWith({ provider: "openai", modelName: "gpt-5-nano" });

    await chooseProvider("Google Gemini");
    expect(modelField().value).toBe("gemini-2.5-pro");
    await chooseProvider("OpenAI-compatible");
    expect(modelBox().value).toBe("local-small");
    await advance(500);
    expect(props.onSave).toHaveBeenLastCalledWith({ provider: "compatible", modelName: "local-small" });
  });

  it("applies when the dialog is created, without saving", async () => {
    const { props } = setup({ settings: { ...baseSettings, provider: "gemini", modelName: "gpt-5-nano" } });
    expect(modelField().value).toBe("gemini-2.5-flash");
    await advance(1000);
    expect(props.onSave).not.toHaveBeenCalled();
  });
});

describe("custom options", () => {
  it.each([
    ["", 0],
    ["  \n\t ", 0],
    ["e.g., this", 2],
    ["one   two\n\nthree", 3],
    ["\u00a0lead\u2003em\u3000ideographic ", 3],
  ])("countWords(%j) is %i", (text, expected) => {
    expect(countWords(text)).toBe(expected);
  });

  it.each([
    ["accepts 20 and 115 words, trimmed", ` ${words(20)} `, `\n${words(115)}\t`, null],
    ["refuses a 21-word label", words(21), words(1), "Label must be 20 words or less (currently 21 words)"],
    ["refuses a 116-word prompt", words(1), words(116), "Prompt must be 115 words or less (currently 116 words)"],
    ["refuses a label of spaces", "   ", "prompt", "Please fill in both label and prompt"],
    ["refuses an empty prompt", "label", "", "Please fill in both label and prompt"],
  ])("adding %s", async (_case, label, prompt, warning) => {
    const { props } = setup();
    openNewOptionCard();
    fillOption(label, prompt);
    fireEvent.click(screen.getByRole("button", { name: /Add Option/ }));
    if (warning === null) {
      expect(props.onAddCustomOption).toHaveBeenCalledWith({ label: words(20), prompt: words(115) });
      await advance(50);
      expect(screen.getByText("Custom option added!")).toBeInTheDocument();
      expect(screen.queryByText("New Custom Option")).not.toBeInTheDocument();
    } else {
      expect(props.onAddCustomOption).not.toHaveBeenCalled();
      await advance(50);
      expect(screen.getByText(warning)).toBeInTheDocument();
      expect(screen.getByText("New Custom Option")).toBeInTheDocument();
    }
  });

  it("shows the word counters beside the inputs", async () => {
    setup();
    openNewOptionCard();
    fillOption("Add  emojis ", "one two three");
    expect(screen.getByText("2/20")).toBeInTheDocument();
    expect(screen.getByText("3/115")).toBeInTheDocument();
  });

  it.each([
    ["at the limit", async () => false, "Maximum 5 custom options allowed"],
    ["by the host", async (): Promise<boolean> => {
      throw new Error("At most 5 custom options are kept");
    }, "At most 5 custom options are kept"],
  ])("keeps the card and texts when adding is refused %s", async (_by, add, said) => {
    const { props } = setup({ onAddCustomOption: vi.fn(add) });
    openNewOptionCard();
    fillOption("Emoji", "Add emojis");
    fireEvent.click(screen.getByRole("button", { name: /Add Option/ }));
    expect(props.onAddCustomOption).toHaveBeenCalled();
    await advance(50);
    expect(screen.getByText(said)).toBeInTheDocument();
    expect(screen.queryByText("Custom option added!")).not.toBeInTheDocument();
    expect(screen.getByPlaceholderText("Option Label (e.g., 'Add Emojis')")).toHaveValue("Emoji");
  });

  it("hides the add area at the limit and shows the count", async () => {
    setup({ settings: { ...baseSettings, customOptions: [1, 2, 3, 4, 5].map(option) } });
    openOptionsTab();
    expect(screen.getByText("Custom Options (5/5)")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Add Custom Option/ })).not.toBeInTheDocument();
    expect(screen.queryByText("New Custom Option")).not.toBeInTheDocument();
  });

  it("edits an option from its tag", async () => {
    const { props } = setup({ settings: { ...baseSettings, customOptions: [option(1), option(2)] } });
    openOptionsTab();
    fireEvent.click(screen.getByText("Option 2"));
    expect(screen.getByText("Edit Custom Option")).toBeInTheDocument();
    expect(screen.getByPlaceholderText("Option Label (e.g., 'Add Emojis')")).toHaveValue("Option 2");
    fillOption(" Renamed ", " Better prompt ");
    fireEvent.click(screen.getByRole("button", { name: "Update Option" }));
    expect(props.onUpdateCustomOption).toHaveBeenCalledWith("custom_2", { label: "Renamed", prompt: "Better prompt" });
    await advance(50);
    expect(screen.getByText("Custom option updated!")).toBeInTheDocument();
    expect(screen.queryByText("Edit Custom Option")).not.toBeInTheDocument();
  });

  it("asks before deleting, and deletes only on OK", async () => {
    const { props } = setup({ settings: { ...baseSettings, customOptions: [option(1)] } });
    openOptionsTab();
    const tag = screen.getByText("Option 1").closest(".ant-tag") as HTMLElement;
    const close = () => fireEvent.click(within(tag).getByLabelText(/close/i));

    close();
    await advance(50);
    let dialog = dialogTitled("Delete this option?");
    expect(within(dialog).getByText('Are you sure you want to delete "Option 1"?')).toBeInTheDocument();
    expect(screen.queryByText("Edit Custom Option")).not.toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await advance(1000);
    expect(props.onDeleteCustomOption).not.toHaveBeenCalled();
    expect(screen.getByText("Option 1")).toBeInTheDocument();

    close();
    await advance(50);
    dialog = dialogTitled("Delete this option?");
    fireEvent.click(within(dialog).getByRole("button", { name: "OK" }));
    await advance(0);
    expect(props.onDeleteCustomOption).toHaveBeenCalledWith("custom_1");
    await advance(50);
    expect(screen.getByText("Custom option deleted")).toBeInTheDocument();
  });
});

describe("dialog", () => {
  it("keeps its tab and typed texts while closed", async () => {
    const { rerender } = setup();
    openNewOptionCard();
    fillOption("Half typed", "");
    rerender({ open: false });
    await advance(1000);
    rerender({ open: true });
    expect(screen.getByRole("tab", { name: "Enhancement Options" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByPlaceholderText("Option Label (e.g., 'Add Emojis')")).toHaveValue("Half typed");
  });

  it.each([
    ["Stream answers", "streamAnswers"],
    ["Paste in place", "pasteInPlace"],
  ] as const)("saves the %s switch at once, off by default", (label, field) => {
    const { props } = setup();
    openOptionsTab();
    const toggle = screen.getByRole("switch", { name: label });
    expect(toggle).not.toBeChecked();
    fireEvent.click(toggle);
    expect(props.onSave).toHaveBeenCalledWith({ [field]: true });
  });

  it("says when the key will not survive a restart", async () => {
    const { rerender } = setup();
    expect(screen.queryByText(/will not be remembered/)).not.toBeInTheDocument();
    rerender({ keys: { ...baseKeys, openai: keyState(true, "1234", "memory-only") } });
    expect(
      screen.getByText(
        "No keyring is available, so this key is kept in memory only and will not be remembered after Parlevo restarts.",
      ),
    ).toBeInTheDocument();
  });

  it.each([
    ["Gemini", "gemini", [["Google AI Studio", "https://aistudio.google.com/app/apikey"]]],
    ["OpenAI", "openai", [["OpenAI Platform", "https://platform.openai.com/api-keys"]]],
    // A server of one's own gives out its keys, if any, in its own way.
    ["a compatible server", "compatible", []],
  ])("links only to the key page of the provider chosen, in a new window: %s", (_name, provider, pages) => {
    setup({ settings: { ...baseSettings, provider } });
    const links = within(screen.getByRole("tabpanel")).queryAllByRole("link");
    expect(links.map((link) => [link.textContent, link.getAttribute("href")])).toEqual(pages);
    for (const link of links) expect(link).toHaveAttribute("target", "_blank");
  });

  it.each([
    ["provider", () => screen.getAllByRole("combobox")[0]!, "openai"],
    ["model", () => modelBox(), "compatible"],
  ])("gives the %s box no tooltip repeating the value it shows, which would cover its list", (_box, box, provider) => {
    setup({ settings: { ...baseSettings, provider, modelName: "llama3.2" } });
    const select = box().closest(".ant-select")!;
    const titled = [select, ...select.querySelectorAll("[title]")].filter((element) => element.getAttribute("title"));
    expect(titled).toEqual([]);
  });
});

describe("the key of each provider", () => {
  const storedLine = () => screen.queryByTestId("stored-key")?.textContent ?? null;

  it("says whether the chosen provider has a key, never the key, and never another provider's", async () => {
    const { props } = setup();
    expect(storedLine()).toBe("A key is stored (•••• 1234). Type a new key to replace it.");
    expect(keyField().value).toBe("");
    expect(document.body.textContent).not.toContain("sk-");

    type(keyField(), "sk-typed-for-openai");
    await chooseProvider("Google Gemini");
    // Too short to show any of it.
    expect(storedLine()).toBe("A key is stored. Type a new key to replace it.");
    expect(keyField().value).toBe("");

    await chooseProvider("OpenAI-compatible");
    expect(storedLine()).toBeNull();
    // The key is optional for a server of one's own.
    expect(screen.getByText("Optional: only needed when the server asks for a key.")).toBeInTheDocument();
    await advance(500);
    expect(props.onSave).toHaveBeenLastCalledWith({ provider: "compatible", modelName: "" });
    // A key typed before a switch is saved for the provider it was typed for.
    expect(props.onSetKey).toHaveBeenCalledTimes(1);
    expect(props.onSetKey).toHaveBeenCalledWith("openai", "sk-typed-for-openai");
    expect(screen.queryByText("Please enter your API key")).not.toBeInTheDocument();
  });

  it("keeps the stored key when the field is emptied, and asks for one only when none is stored", async () => {
    const { props, rerender } = setup();
    type(keyField(), "sk");
    type(keyField(), "");
    await advance(500);
    await advance(50);
    expect(props.onSave).toHaveBeenCalledTimes(1);
    expect(props.onSetKey).not.toHaveBeenCalled();
    expect(screen.queryByText("Please enter your API key")).not.toBeInTheDocument();

    rerender({ keys: { ...baseKeys, openai: keyState(false) } });
    type(keyField(), "sk");
    type(keyField(), "");
    await advance(500);
    await advance(50);
    expect(props.onSetKey).not.toHaveBeenCalled();
    expect(screen.getByText("Please enter your API key")).toBeInTheDocument();
  });

  it("clears the stored key only once the user confirms", async () => {
    const { props } = setup();
    const clear = () => fireEvent.click(screen.getByRole("button", { name: "Clear the stored API key" }));
    clear();
    await advance(50);
    let dialog = dialogTitled("Clear the stored key?");
    expect(within(dialog).getByText("Parlevo forgets the OpenAI API key. You can enter a key again at any time.")).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await advance(1000);
    expect(props.onClearKey).not.toHaveBeenCalled();

    // A key typed meanwhile goes with the stored one.
    type(keyField(), "sk-half");
    clear();
    await advance(50);
    dialog = dialogTitled("Clear the stored key?");
    fireEvent.click(within(dialog).getByRole("button", { name: "Clear" }));
    await advance(550);
    expect(props.onClearKey).toHaveBeenCalledWith("openai");
    expect(props.onSetKey).not.toHaveBeenCalled();
    expect(keyField().value).toBe("");
  });

  it("says under the field why the host refused a key", async () => {
    const refusal = "This key is too long to be an API key (more than 4 KB); check what was pasted";
    setup({
      onSetKey: vi.fn(async () => {
        throw new Error(refusal);
      }),
    });
    type(keyField(), "k".repeat(5000));
    await advance(500);
    await advance(50);
    expect(screen.getByText(refusal)).toBeInTheDocument();
    expect(screen.queryByText("✓ Saved")).not.toBeInTheDocument();
  });
});

describe("OpenAI-compatible server", () => {
  let host: FakeHost;
  const BASE = "http://localhost:11434/v1";
  const compatibleSettings: Settings = { ...baseSettings, provider: "compatible", modelName: "" };
  const modelList = { status: 200, body: JSON.stringify({ object: "list", data: [{ id: "llama3.2" }, { id: "qwen2.5:7b" }] }) };

  beforeEach(() => {
    host = installFakeHost();
    host.on("endpoint.get", () => null);
    host.on("endpoint.confirm", ({ baseUrl }) => ({ baseUrl }));
  });
  afterEach(() => host.uninstall());

  const urlField = () => screen.getByRole("textbox", { name: "Server URL" }) as HTMLInputElement;
  const connect = async () => {
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await advance(50);
  };
  const offeredModels = () => {
    fireEvent.mouseDown(modelBox());
    fireEvent.focus(modelBox());
    return [...document.querySelectorAll(".ant-select-item-option")].map((option) => option.textContent);
  };

  it("connects: the host allows the server, its models answer, then the host keeps it and the address is saved", async () => {
    host.on("endpoint.approve", ({ baseUrl }) => {
      expect(baseUrl).toBe(`${BASE}/`);
      return { baseUrl: BASE };
    });
    host.on("server.models", () => modelList);
    const { props } = setup({ settings: compatibleSettings });
    type(urlField(), ` ${BASE}/ `);
    // The list is asked for with the key being typed, which is saved with the address.
    type(screen.getByPlaceholderText("Enter your API key"), "sk-local");
    await connect();

    expect(props.onSave).toHaveBeenCalledWith({
      provider: "compatible",
      modelName: "",
      compatible: { baseUrl: BASE, inputPrice: null, outputPrice: null },
    });
    expect(props.onSetKey).toHaveBeenCalledWith("compatible", "sk-local");
    expect(host.callsOf("server.models").map((call) => call.args)).toEqual([{ baseUrl: BASE, key: "sk-local" }]);
    expect(host.calls.map((call) => call.name)).toEqual(["endpoint.approve", "server.models", "endpoint.confirm"]);
    expect(host.callsOf("endpoint.confirm")[0]!.args).toEqual({ baseUrl: BASE });
    expect(urlField().value).toBe(BASE);
    expect(screen.getByText("Choose one of the server's models, or type another name.")).toBeInTheDocument();
    await act(async () => void offeredModels());
    await advance(50);
    expect(offeredModels()).toEqual(["llama3.2", "qwen2.5:7b"]);

    // Any other name may be typed as well.
    type(modelBox(), "mistral-small");
    await advance(500);
    expect(props.onSave).toHaveBeenLastCalledWith({ provider: "compatible", modelName: "mistral-small" });
  });

  const WORKING = "http://127.0.0.1:8080/v1";
  const REFUSED_CONNECTION = "The server refused the connection. Check the address and that the server is running.";
  const UNTRUSTED_CERTIFICATE =
    "The server's certificate is not trusted by this computer (it may be self-signed), so nothing was sent. Give the server a certificate from an authority this computer trusts, or use the http:// address of a server on this computer.";
  const workingSettings: Settings = {
    ...compatibleSettings,
    modelName: "llama3.2",
    compatible: { ...noCompatibleServer(), baseUrl: WORKING },
  };

  it.each([
    ["the user declining", { approve: new Error("You did not allow Parlevo to use this server.") }, "You did not allow Parlevo to use this server."],
    // The host words why no answer came; the settings show its sentence.
    ["a server that does not answer", { request: new Error(REFUSED_CONNECTION) }, REFUSED_CONNECTION],
    ["a certificate this computer does not trust", { request: new Error(UNTRUSTED_CERTIFICATE) }, UNTRUSTED_CERTIFICATE],
    ["a failure the host did not word", { request: new Error("") }, SERVER_MESSAGES.notAnswering],
    ["a refused key", { request: { status: 401, body: '{"error":"unauthorized"}' } }, SERVER_MESSAGES.refused],
    ["a missing page", { request: { status: 404, body: "404 page not found" } }, "The server answered with error 404. Check the URL; it usually ends in /v1."],
    ["a body that is not the list", { request: { status: 200, body: "<html>Ollama is running</html>" } }, SERVER_MESSAGES.notAList],
    ["a list of something else", { request: { status: 200, body: '{"data":[{"name":"x"}]}' } }, SERVER_MESSAGES.notAList],
    ["the host failing to keep it", { confirm: new Error("The server could not be saved: No space left on device") }, "The server could not be saved: No space left on device"],
  ])("says in one sentence what went wrong with %s, keeping what was typed and the server in use", async (_case, fault, sentence) => {
    host.on("endpoint.get", () => ({ baseUrl: WORKING }));
    host.on("endpoint.approve", () => {
      if ("approve" in fault) throw fault.approve;
      return { baseUrl: BASE };
    });
    host.on("endpoint.confirm", () => {
      if ("confirm" in fault) throw fault.confirm;
      throw new Error("kept a server whose model list did not answer");
    });
    host.on("server.models", ({ baseUrl }) => {
      if (baseUrl === WORKING) return modelList;
      if ("request" in fault && fault.request instanceof Error) throw fault.request;
      return "request" in fault ? fault.request : modelList;
    });
    const { props } = setup({ settings: workingSettings });
    await advance(50);
    type(modelBox(), "my-model");
    type(urlField(), BASE);
    await connect();
    expect(screen.getByText(sentence)).toBeInTheDocument();
    expect(screen.getByText(`Parlevo still uses ${WORKING}.`)).toBeInTheDocument();
    expect(urlField().value).toBe(BASE);
    expect(modelBox().value).toBe("my-model");
    expect(document.body.textContent).not.toMatch(/JSON|Unexpected token|os error/);
    // The model typed is saved as ever, the address is not.
    await advance(500);
    expect(props.onSave).toHaveBeenLastCalledWith({ provider: "compatible", modelName: "my-model" });
  });

  it("clears what was wrong with the address as soon as it is edited", async () => {
    const NOT_A_URL = "The server address is not a valid URL, such as http://localhost:11434/v1";
    host.on("endpoint.approve", () => {
      throw new Error(NOT_A_URL);
    });
    setup({ settings: compatibleSettings });
    type(urlField(), "localhost:11434");
    await connect();
    expect(screen.getByText(NOT_A_URL)).toBeInTheDocument();

    type(urlField(), BASE);
    expect(screen.queryByText(NOT_A_URL)).not.toBeInTheDocument();
    expect(screen.getByText(/The address the server answers OpenAI's requests under/)).toBeInTheDocument();
    expect(urlField()).not.toHaveAttribute("aria-invalid", "true");
  });

  it("keeps a server whose list names no models, asking for the model's name", async () => {
    host.on("endpoint.approve", () => ({ baseUrl: BASE }));
    host.on("server.models", () => ({ status: 200, body: '{"object":"list","data":[]}' }));
    const { props } = setup({ settings: compatibleSettings });
    type(urlField(), BASE);
    await connect();
    expect(screen.getByText(SERVER_MESSAGES.noModels)).toBeInTheDocument();
    expect(host.callsOf("endpoint.confirm")).toHaveLength(1);
    expect(props.onSave).toHaveBeenCalledWith(expect.objectContaining({ compatible: { baseUrl: BASE, inputPrice: null, outputPrice: null } }));
  });

  it("lists the models again on opening when the host still allows the stored server", async () => {
    host.on("endpoint.get", () => ({ baseUrl: BASE }));
    host.on("server.models", () => modelList);
    const { rerender } = setup({
      open: false,
      settings: { ...compatibleSettings, modelName: "llama3.2", compatible: { ...noCompatibleServer(), baseUrl: BASE } },
    });
    await advance(50);
    expect(host.callsOf("server.models")).toHaveLength(0);
    rerender({ open: true });
    await advance(50);
    // No key typed: the host asks with the one it keeps for the server.
    expect(host.callsOf("server.models").map((call) => call.args)).toEqual([{ baseUrl: BASE }]);
    expect(screen.getByText("Choose one of the server's models, or type another name.")).toBeInTheDocument();
    expect(urlField().value).toBe(BASE);
    // The whole list, not only the model already chosen.
    await act(async () => void offeredModels());
    await advance(50);
    expect(offeredModels()).toEqual(["llama3.2", "qwen2.5:7b"]);
  });

  it("asks for Connect when the host no longer allows the stored server", async () => {
    setup({ settings: { ...compatibleSettings, compatible: { ...noCompatibleServer(), baseUrl: BASE } } });
    await advance(50);
    expect(screen.getByText(SERVER_MESSAGES.notApproved)).toBeInTheDocument();
    expect(host.callsOf("server.models")).toHaveLength(0);
  });

  it("saves the prices, and an emptied price as none", async () => {
    const { props, rerender } = setup({ settings: compatibleSettings });
    expect(screen.getByText(/A server on this computer is recorded at no cost/)).toBeInTheDocument();
    type(screen.getByRole("spinbutton", { name: "Input price" }), "0.15");
    type(screen.getByRole("spinbutton", { name: "Output price" }), "0.6");
    await advance(500);
    expect(props.onSave).toHaveBeenLastCalledWith(
      expect.objectContaining({ compatible: { baseUrl: "", inputPrice: 0.15, outputPrice: 0.6 } }),
    );

    rerender({ settings: { ...compatibleSettings, compatible: { baseUrl: "", inputPrice: 0.15, outputPrice: 0.6 } } });
    type(screen.getByRole("spinbutton", { name: "Input price" }), "");
    await advance(500);
    expect(props.onSave).toHaveBeenLastCalledWith(
      expect.objectContaining({ compatible: { baseUrl: "", inputPrice: null, outputPrice: 0.6 } }),
    );
  });
});

describe("action shortcuts", () => {
  const TAKEN_REASON = 'Shortcut "CommandOrControl+Alt+K" could not be registered: another application holds it';
  const recordButton = (label: string) => screen.getByLabelText(`Record shortcut for ${label}`);

  /** Starts recording for the action and presses keys on its button, as a user does. */
  function record(label: string, keys: Partial<KeyboardEventInit>) {
    fireEvent.click(recordButton(label));
    fireEvent.keyDown(recordButton(label), keys);
  }

  function setupTab(actionShortcuts: Record<string, string>, overrides: Partial<SettingsModalProps> = {}) {
    const view = setup({ settings: { ...baseSettings, customOptions: [option(1)], actionShortcuts }, ...overrides });
    fireEvent.click(screen.getByRole("tab", { name: "Shortcuts" }));
    return view;
  }

  it.each([
    ["x11", "parlevo", false],
    ["waylandPortal", "portal", false],
    ["waylandDataControl", "none", true],
    ["waylandCustomShortcut", "none", true],
    ["waylandCustomShortcut", "desktop", false],
  ] as const)("on the %s route held by %s, says whether the shortcuts can fire: warns %s", async (route, holder, warns) => {
    const host = installFakeHost();
    try {
      host.on("app.captureRoute", () => route);
      setupTab({}, { captureShortcuts: heldShortcuts({}, holder) });
      await act(async () => undefined);
      expect(screen.queryAllByText(HOLDER_TEXTS.held.none).length > 0).toBe(warns);
      expect(screen.getAllByText(HOLDER_TEXTS.held[holder]).length).toBeGreaterThan(0);
      // No claim that a desktop offers the shortcuts portal when it does not.
      expect(document.body.textContent).not.toMatch(/offer the shortcuts portal/);
    } finally {
      host.uninstall();
    }
  });

  it("records a shortcut from the keys pressed with a modifier, and clears it", async () => {
    const { props, rerender } = setupTab({});
    fireEvent.click(recordButton("Formal"));
    // Modifiers alone wait for the key.
    fireEvent.keyDown(recordButton("Formal"), { key: "Control", code: "ControlLeft", ctrlKey: true });
    expect(recordButton("Formal")).toHaveTextContent("Press the keys");
    fireEvent.keyDown(recordButton("Formal"), { key: "f", code: "KeyF", ctrlKey: true, altKey: true });
    expect(props.onSave).toHaveBeenLastCalledWith({ actionShortcuts: { makeFormal: "CommandOrControl+Alt+F" } });

    const settings = { ...baseSettings, customOptions: [option(1)], actionShortcuts: { makeFormal: "CommandOrControl+Alt+F" } };
    rerender({ settings });
    expect(screen.getByText("Ctrl+Alt+F")).toBeInTheDocument();
    record("Option 1", { key: "!", code: "Digit1", ctrlKey: true, shiftKey: true, metaKey: true });
    expect(props.onSave).toHaveBeenLastCalledWith({
      actionShortcuts: { makeFormal: "CommandOrControl+Alt+F", custom_1: "CommandOrControl+Shift+Super+1" },
    });

    fireEvent.click(screen.getByLabelText("Clear shortcut for Formal"));
    expect(props.onSave).toHaveBeenLastCalledWith({ actionShortcuts: {} });
  });

  it("stops recording on Escape without closing the dialog or saving", async () => {
    const { props } = setupTab({});
    record("Polite", { key: "Escape", code: "Escape" });
    expect(recordButton("Polite")).toHaveTextContent("Record");
    expect(props.onClose).not.toHaveBeenCalled();
    expect(props.onSave).not.toHaveBeenCalled();
  });

  it.each([
    ["a key alone", { key: "k", code: "KeyK" }, "Hold Ctrl, Alt or Super with the key."],
    ["Shift as the only modifier", { key: "K", code: "KeyK", shiftKey: true }, "Hold Ctrl, Alt or Super with the key."],
    ["a key the host cannot bind", { key: ";", code: "Semicolon", ctrlKey: true }, 'Parlevo cannot use ";" in a shortcut.'],
    ["the capture shortcut", { key: "G", code: "KeyG", ctrlKey: true, shiftKey: true }, "Ctrl+Shift+G is Parlevo's capture shortcut"],
    ["the floating window's shortcut", { key: "H", code: "KeyH", ctrlKey: true, shiftKey: true }, "Ctrl+Shift+H is Parlevo's shortcut to show"],
    ["another action's shortcut", { key: "n", code: "KeyN", ctrlKey: true, altKey: true }, 'Ctrl+Alt+N already runs "Natural".'],
  ])("refuses %s and says why", async (_name, keys, reason) => {
    const { props } = setupTab({ makeNatural: "CommandOrControl+Alt+N" });
    record("Formal", keys);
    expect(screen.getByRole("alert")).toHaveTextContent(reason);
    expect(props.onSave).not.toHaveBeenCalled();
    expect(screen.getAllByText(/^Ctrl\+\S+$/).map((tag) => tag.textContent)).toEqual(["Ctrl+Alt+N"]);
  });

  it("puts the earlier shortcut back when the host refuses the new one, and says why", async () => {
    const earlier = { makeFormal: "CommandOrControl+Alt+F" };
    const { props, rerender } = setupTab(earlier, {
      shortcutRegistrations: { makeFormal: { shortcut: "CommandOrControl+Alt+F", state: "bound" } },
    });
    record("Formal", { key: "k", code: "KeyK", ctrlKey: true, altKey: true });
    expect(props.onSave).toHaveBeenLastCalledWith({ actionShortcuts: { makeFormal: "CommandOrControl+Alt+K" } });

    const settings = { ...baseSettings, customOptions: [option(1)], actionShortcuts: { makeFormal: "CommandOrControl+Alt+K" } };
    rerender({ settings, shortcutRegistrations: { makeFormal: { shortcut: "CommandOrControl+Alt+K", state: "pending" } } });
    expect(props.onSave).toHaveBeenCalledTimes(1);
    rerender({
      settings,
      shortcutRegistrations: { makeFormal: { shortcut: "CommandOrControl+Alt+K", state: "refused", reason: TAKEN_REASON } },
    });
    expect(props.onSave).toHaveBeenLastCalledWith({ actionShortcuts: earlier });
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Shortcut Ctrl+Alt+K could not be registered: another application holds it",
    );
  });

  it("keeps a stored shortcut the host refused at start, marked as not active", async () => {
    const { props } = setupTab(
      { makeFormal: "CommandOrControl+Alt+K" },
      { shortcutRegistrations: { makeFormal: { shortcut: "CommandOrControl+Alt+K", state: "refused", reason: TAKEN_REASON } } },
    );
    expect(screen.getByText("Ctrl+Alt+K")).toBeInTheDocument();
    expect(
      screen.getByText("Not active: Shortcut Ctrl+Alt+K could not be registered: another application holds it"),
    ).toBeInTheDocument();
    expect(props.onSave).not.toHaveBeenCalled();
  });
});
