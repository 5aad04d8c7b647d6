import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { MAX_CUSTOM_OPTIONS } from "./catalog";
import { SETTINGS_KEY, loadSettings, noCompatibleServer, serializeSettings, useSettings } from "./store";

afterEach(cleanup);

const DEFAULT_RECORD = '{"provider":"openai","modelName":"gpt-5-nano","customOptions":[]}';
const SECRET = "sk-test-SECRET-1234";

let host: FakeHost;
let errors: ReturnType<typeof vi.spyOn>;
let warnings: ReturnType<typeof vi.spyOn>;
let logs: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  localStorage.clear();
  host = installFakeHost();
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
  warnings = vi.spyOn(console, "warn").mockImplementation(() => undefined);
  logs = vi.spyOn(console, "log").mockImplementation(() => undefined);
});

afterEach(() => {
  // The key never reaches a console line, whatever the test did.
  for (const spy of [errors, warnings, logs]) {
    expect(JSON.stringify(spy.mock.calls.map((call: unknown[]) => call.map(String)))).not.toContain(SECRET);
  }
  host.uninstall();
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

/** A keyring item: a provider's, or "legacy" for the single item of earlier versions. */
type Item = "openai" | "gemini" | "compatible" | "legacy";

interface Faults {
  /** Items whose read fails with this reason; every item when `true`. */
  unavailable?: Partial<Record<Item, boolean>> | true;
  storeFails?: boolean;
  removeFails?: boolean;
  /** Answers reads only once this settles. */
  answerAfter?: Promise<unknown>;
}

/** A keyring of `items`, which `keyring.set` and `keyring.delete` really change; returns them. */
function keyring(items: Partial<Record<Item, string>>, faults: Faults = {}) {
  const itemOf = (args: Record<string, unknown>) => ((args.provider as Item | undefined) ?? "legacy");
  host.on("keyring.get", async (args) => {
    await faults.answerAfter;
    const item = itemOf(args);
    if (faults.unavailable === true || faults.unavailable?.[item]) return { status: "unavailable", reason: "keyring locked" };
    const key = items[item];
    return key === undefined ? { status: "missing" } : { status: "found", key };
  });
  host.on("keyring.set", (args) => {
    if (faults.storeFails) throw new Error("Cannot create an item in a locked collection");
    items[itemOf(args)] = args.key as string;
    return null;
  });
  host.on("keyring.delete", (args) => {
    if (faults.removeFails) throw new Error("The keyring refused to delete the item");
    delete items[itemOf(args)];
    return null;
  });
  return items;
}

const stored = () => localStorage.getItem(SETTINGS_KEY);
const keyringWrites = () => host.calls.filter((call) => call.name === "keyring.set" || call.name === "keyring.delete");
const readsOf = (item: Item) =>
  host.callsOf("keyring.get").filter((call) => (call.args.provider ?? "legacy") === item);

async function settled(result: { current: ReturnType<typeof useSettings> }) {
  await waitFor(() => expect(result.current.keyStorage).not.toBe("pending"));
  // Let any write that followed the read answer too.
  await act(async () => {
    await result.current.settled();
  });
}

describe("loadSettings", () => {
  it.each([
    ["nothing stored", null, { provider: "openai", modelName: "gpt-5-nano" }, false],
    ["an empty object", "{}", { provider: "openai", modelName: "gpt-5-nano" }, false],
    ["gemini without a model", '{"provider":"gemini"}', { provider: "gemini", modelName: "gemini-2.5-flash" }, false],
    ["gemini with an empty model", '{"provider":"gemini","modelName":""}', { provider: "gemini", modelName: "gemini-2.5-flash" }, false],
    ["compatible without a model", '{"provider":"compatible"}', { provider: "compatible", modelName: "" }, false],
    ["an empty provider", '{"provider":"","modelName":""}', { provider: "openai", modelName: "gpt-5-nano" }, false],
    ["an unknown provider, carried unchanged", '{"provider":"OpenAI"}', { provider: "OpenAI", modelName: "gemini-2.5-flash" }, false],
    ["not JSON", "{provider:", { provider: "openai", modelName: "gpt-5-nano" }, true],
    ["JSON null", "null", { provider: "openai", modelName: "gpt-5-nano" }, true],
    ["an array", '["gemini"]', { provider: "openai", modelName: "gpt-5-nano" }, true],
    ["a number", "42", { provider: "openai", modelName: "gpt-5-nano" }, true],
    ["members of the wrong type", '{"provider":7,"modelName":{},"customOptions":"x","apiKey":[1]}', { provider: "openai", modelName: "gpt-5-nano" }, true],
  ])("reads %s", (_name, text, expected, logged) => {
    const loaded = loadSettings(text);
    expect(loaded.settings).toMatchObject(expected);
    expect(loaded.settings.apiKey).toBe("");
    expect(loaded.settings.customOptions).toEqual([]);
    expect(loaded.settings.compatible).toEqual(noCompatibleServer());
    expect(loaded.problem !== null).toBe(logged);
  });

  it("names the parse failure in its line", () => {
    const loaded = loadSettings("{nope");
    expect(loaded.problem?.[0]).toBe("[useSettings] Failed to parse settings:");
    expect(loaded.problem?.[1]).toBeInstanceOf(SyntaxError);
  });

  it("keeps valid custom options in order, drops damaged ones and anything beyond the limit", () => {
    const options = Array.from({ length: 10_000 }, (_, index) => ({ label: `L${index}`, prompt: `P${index}`, id: `custom_${index}`, extra: 1 }));
    const text = JSON.stringify({ customOptions: [null, { label: 1, prompt: "p", id: "x" }, ...options] });
    const loaded = loadSettings(text);
    expect(loaded.settings.customOptions).toEqual(
      options.slice(0, MAX_CUSTOM_OPTIONS).map(({ label, prompt, id }) => ({ label, prompt, id })),
    );
    expect(loaded.problem).toEqual(["[useSettings] Ignored invalid stored settings:", "customOptions"]);
  });

  it("takes a legacy key and drops unknown members", () => {
    const loaded = loadSettings(`{"provider":"gemini","apiKey":"${SECRET}","modelName":"gemini-2.5-pro","theme":"dark"}`);
    expect(loaded.settings).toEqual({
      provider: "gemini",
      apiKey: SECRET,
      modelName: "gemini-2.5-pro",
      customOptions: [],
      compatible: noCompatibleServer(),
      streamAnswers: false,
      pasteInPlace: false,
      actionShortcuts: {},
    });
    expect(loaded.legacyKey).toBe(SECRET);
    expect(loaded.problem).toBeNull();
  });
});

describe("stored record round trip", () => {
  const options = '"customOptions":[{"label":"Emoji","prompt":"Add emojis","id":"custom_1"}]';
  const server = '"compatible":{"baseUrl":"http://localhost:11434/v1","inputPrice":0.15,"outputPrice":0.6}';
  it.each([
    {
      name: "the two providers' record, compact and in member order",
      text: `{"provider":"gemini","modelName":"gemini-2.5-pro",${options}}`,
      compatible: noCompatibleServer(),
      written: `{"provider":"gemini","modelName":"gemini-2.5-pro",${options}}`,
      logged: false,
    },
    {
      name: "an unconfirmed legacy key, kept between provider and model",
      text: `{"provider":"openai","apiKey":"old","modelName":"gpt-4o",${options}}`,
      compatible: noCompatibleServer(),
      written: `{"provider":"openai","apiKey":"old","modelName":"gpt-4o",${options}}`,
      logged: false,
    },
    {
      name: "a compatible server after the custom options",
      text: `{"provider":"compatible","modelName":"llama3.2",${options},${server}}`,
      compatible: { baseUrl: "http://localhost:11434/v1", inputPrice: 0.15, outputPrice: 0.6 },
      written: `{"provider":"compatible","modelName":"llama3.2",${options},${server}}`,
      logged: false,
    },
    {
      name: "a server with one price, the missing members filled in",
      text: '{"provider":"openai","modelName":"gpt-4o","customOptions":[],"compatible":{"outputPrice":0}}',
      compatible: { baseUrl: "", inputPrice: null, outputPrice: 0 },
      written: '{"provider":"openai","modelName":"gpt-4o","customOptions":[],"compatible":{"baseUrl":"","inputPrice":null,"outputPrice":0}}',
      logged: false,
    },
    {
      name: "an empty server, not written",
      text: '{"provider":"openai","modelName":"gpt-4o","customOptions":[],"compatible":{"baseUrl":"","inputPrice":null}}',
      compatible: noCompatibleServer(),
      written: '{"provider":"openai","modelName":"gpt-4o","customOptions":[]}',
      logged: false,
    },
    {
      name: "server members of the wrong type, dropped one by one",
      text: '{"provider":"compatible","modelName":"m","customOptions":[],"compatible":{"baseUrl":5,"inputPrice":-1,"outputPrice":0.5}}',
      compatible: { baseUrl: "", inputPrice: null, outputPrice: 0.5 },
      written: '{"provider":"compatible","modelName":"m","customOptions":[],"compatible":{"baseUrl":"","inputPrice":null,"outputPrice":0.5}}',
      logged: true,
    },
    {
      name: "a server that is not an object",
      text: '{"provider":"compatible","modelName":"m","customOptions":[],"compatible":"http://x"}',
      compatible: noCompatibleServer(),
      written: '{"provider":"compatible","modelName":"m","customOptions":[]}',
      logged: true,
    },
    {
      name: "prices given as text",
      text: '{"provider":"compatible","modelName":"m","customOptions":[],"compatible":{"baseUrl":"https://h/v1","inputPrice":"1","outputPrice":null}}',
      compatible: { baseUrl: "https://h/v1", inputPrice: null, outputPrice: null },
      written: '{"provider":"compatible","modelName":"m","customOptions":[],"compatible":{"baseUrl":"https://h/v1","inputPrice":null,"outputPrice":null}}',
      logged: true,
    },
  ])("$name", ({ text, compatible, written, logged }) => {
    const loaded = loadSettings(text);
    expect(loaded.settings.compatible).toEqual(compatible);
    expect(loaded.problem !== null).toBe(logged);
    if (logged) expect(loaded.problem).toEqual(["[useSettings] Ignored invalid stored settings:", "compatible"]);
    expect(serializeSettings(loaded.settings, loaded.legacyKey)).toBe(written);
    // What was written reads back as the same settings.
    expect(loadSettings(written).settings).toEqual(loaded.settings);
  });

  const BASE = '{"provider":"openai","modelName":"gpt-4o","customOptions":[]';
  it.each([
    ["a record from before streaming, read as off", "streamAnswers", `${BASE}}`, false, null],
    ["streaming on, written after the rest", "streamAnswers", `${BASE},"streamAnswers":true}`, true, null],
    ["streaming as text, read as off and named", "streamAnswers", `${BASE},"streamAnswers":"yes"}`, false,
      ["[useSettings] Ignored invalid stored settings:", "streamAnswers"]],
    ["a record from before pasting in place, read as off", "pasteInPlace", `${BASE}}`, false, null],
    ["pasting in place on, written after the rest", "pasteInPlace", `${BASE},"pasteInPlace":true}`, true, null],
    ["pasting in place as a number, read as off and named", "pasteInPlace", `${BASE},"pasteInPlace":1}`, false,
      ["[useSettings] Ignored invalid stored settings:", "pasteInPlace"]],
  ] as const)("%s", (_name, field, text, on, problem) => {
    const loaded = loadSettings(text);
    expect(loaded.settings[field]).toBe(on);
    expect(loaded.problem).toEqual(problem);
    expect(serializeSettings(loaded.settings)).toBe(on ? text : `${BASE}}`);
  });

  it("writes both switches, streaming first", () => {
    const settings = { ...loadSettings(`${BASE}}`).settings, streamAnswers: true, pasteInPlace: true };
    expect(serializeSettings(settings)).toBe(`${BASE},"streamAnswers":true,"pasteInPlace":true}`);
  });

  it.each([
    ["a record from before action shortcuts, read as none", undefined, {}, false],
    ["shortcuts in the host's syntax, kept", { makeFormal: "CommandOrControl+Alt+F", custom_1: "Super+F5" },
      { makeFormal: "CommandOrControl+Alt+F", custom_1: "Super+F5" }, false],
    ["other spellings of one shortcut, written in the recorder's", { makeFormal: "alt+ctrl+f" }, { makeFormal: "CommandOrControl+Alt+F" }, false],
    ["entries the host would refuse, or not text, dropped one by one",
      { makeFormal: "CommandOrControl+Alt+F", shorten: "Shift+K", lengthen: "Ctrl+;", makePolite: 7, makeNatural: "" },
      { makeFormal: "CommandOrControl+Alt+F" }, true],
    ["a list instead of a map, dropped", ["CommandOrControl+Alt+F"], {}, true],
  ])("%s", (_name, actionShortcuts, kept, logged) => {
    const loaded = loadSettings(JSON.stringify({ provider: "openai", modelName: "gpt-4o", customOptions: [], actionShortcuts }));
    expect(loaded.settings.actionShortcuts).toEqual(kept);
    expect(loaded.problem).toEqual(logged ? ["[useSettings] Ignored invalid stored settings:", "actionShortcuts"] : null);
    const written = serializeSettings(loaded.settings);
    expect(JSON.parse(written).actionShortcuts).toEqual(Object.keys(kept).length ? kept : undefined);
    expect(loadSettings(written).settings).toEqual(loaded.settings);
  });

  const DEFAULTS = { openai: "gpt-5-nano", gemini: "gemini-2.5-flash", compatible: "" };
  it.each([
    {
      name: "a record of one model, read as the stored provider's and written as it was",
      text: '{"provider":"compatible","modelName":"local-small","customOptions":[]}',
      models: { ...DEFAULTS, compatible: "local-small" },
      written: '{"provider":"compatible","modelName":"local-small","customOptions":[]}',
      problem: null,
    },
    {
      name: "the other providers' models, after the model in force",
      text: '{"provider":"openai","modelName":"gpt-4o","models":{"compatible":"local-small","gemini":"gemini-2.5-pro"},"customOptions":[]}',
      models: { openai: "gpt-4o", gemini: "gemini-2.5-pro", compatible: "local-small" },
      written: '{"provider":"openai","modelName":"gpt-4o","models":{"gemini":"gemini-2.5-pro","compatible":"local-small"},"customOptions":[]}',
      problem: null,
    },
    {
      name: "defaults, empty names, unknown providers and the provider in force, none of them written",
      text: '{"provider":"gemini","modelName":"gemini-2.5-pro","models":{"gemini":"other","openai":"gpt-5-nano","compatible":"","mistral":"x"},"customOptions":[]}',
      models: { ...DEFAULTS, gemini: "gemini-2.5-pro" },
      written: '{"provider":"gemini","modelName":"gemini-2.5-pro","customOptions":[]}',
      problem: null,
    },
    {
      name: "names that are not text, dropped one by one",
      text: '{"provider":"openai","modelName":"gpt-4o","models":{"gemini":7,"compatible":"local-small"},"customOptions":[]}',
      models: { ...DEFAULTS, openai: "gpt-4o", compatible: "local-small" },
      written: '{"provider":"openai","modelName":"gpt-4o","models":{"compatible":"local-small"},"customOptions":[]}',
      problem: ["[useSettings] Ignored invalid stored settings:", "models"],
    },
    {
      name: "models that are not a map",
      text: '{"provider":"openai","modelName":"gpt-4o","models":["local-small"],"customOptions":[]}',
      models: { ...DEFAULTS, openai: "gpt-4o" },
      written: '{"provider":"openai","modelName":"gpt-4o","customOptions":[]}',
      problem: ["[useSettings] Ignored invalid stored settings:", "models"],
    },
  ])("$name", ({ text, models, written, problem }) => {
    const loaded = loadSettings(text);
    expect(loaded.models).toEqual(models);
    expect(loaded.settings.modelName).toBe(models[loaded.settings.provider as keyof typeof models]);
    expect(loaded.problem).toEqual(problem);
    expect(serializeSettings(loaded.settings, loaded.legacyKey, loaded.models)).toBe(written);
    expect(loadSettings(written).models).toEqual(models);
  });

  it("never writes the key in force", () => {
    const settings = { ...loadSettings(null).settings, apiKey: SECRET };
    expect(serializeSettings(settings)).toBe(DEFAULT_RECORD);
  });
});

describe("useSettings and the keyring", () => {
  it("writes the defaults at once when nothing is stored", async () => {
    keyring({});
    const { result } = renderHook(() => useSettings());
    expect(stored()).toBe(DEFAULT_RECORD);
    expect(result.current.keyStorage).toBe("pending");
    await settled(result);
    expect(result.current.keyStorage).toBe("keyring");
    expect(result.current.maxCustomOptions).toBe(5);
    expect(keyringWrites()).toEqual([]);
  });

  it("replaces a record that is not JSON by the defaults, with one line and one read of each item", async () => {
    keyring({});
    localStorage.setItem(SETTINGS_KEY, "{{{");
    const { result } = renderHook(() => useSettings(), { reactStrictMode: true });
    await settled(result);
    expect(stored()).toBe(DEFAULT_RECORD);
    expect(readsOf("openai")).toHaveLength(1);
    expect(readsOf("legacy")).toHaveLength(1);
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors.mock.calls[0]?.[0]).toBe("[useSettings] Failed to parse settings:");
  });

  const plainKey = (provider: string) => `{"provider":"${provider}","apiKey":"${SECRET}","modelName":"m","customOptions":[]}`;
  const clean = (provider: string) => `{"provider":"${provider}","modelName":"m","customOptions":[]}`;

  it.each([
    {
      name: "the provider's item holding the key",
      record: clean("openai"),
      items: { openai: SECRET },
      key: SECRET,
      keyStorage: "keyring",
      after: clean("openai"),
      itemsAfter: { openai: SECRET },
    },
    {
      name: "no key anywhere",
      record: clean("openai"),
      items: {},
      key: "",
      keyStorage: "keyring",
      after: clean("openai"),
      itemsAfter: {},
    },
    {
      name: "the keyring unavailable",
      record: clean("openai"),
      items: { openai: SECRET },
      faults: { unavailable: true },
      key: "",
      keyStorage: "memory-only",
      after: clean("openai"),
      itemsAfter: { openai: SECRET },
    },
    {
      name: "another provider's key only, which stays where it is",
      record: clean("openai"),
      items: { gemini: SECRET },
      key: "",
      keyStorage: "keyring",
      after: clean("openai"),
      itemsAfter: { gemini: SECRET },
    },
    {
      name: "a plain-text key, moved into the provider's empty item",
      record: plainKey("gemini"),
      items: {},
      key: SECRET,
      keyStorage: "keyring",
      after: clean("gemini"),
      itemsAfter: { gemini: SECRET },
    },
    {
      name: "a plain-text key superseded by the provider's item",
      record: plainKey("openai"),
      items: { openai: "sk-from-keyring" },
      key: "sk-from-keyring",
      keyStorage: "keyring",
      after: clean("openai"),
      itemsAfter: { openai: "sk-from-keyring" },
    },
    {
      name: "a plain-text key kept while the keyring is unavailable",
      record: plainKey("openai"),
      items: {},
      faults: { unavailable: true },
      key: SECRET,
      keyStorage: "memory-only",
      after: plainKey("openai"),
      itemsAfter: {},
    },
    {
      name: "a plain-text key kept when the keyring refuses it",
      record: plainKey("openai"),
      items: {},
      faults: { storeFails: true },
      key: SECRET,
      keyStorage: "memory-only",
      after: plainKey("openai"),
      itemsAfter: {},
      lines: 1,
    },
    {
      name: "the earlier versions' item, moved to the stored provider's",
      record: clean("gemini"),
      items: { legacy: SECRET },
      key: SECRET,
      keyStorage: "keyring",
      after: clean("gemini"),
      itemsAfter: { gemini: SECRET },
    },
    {
      name: "the earlier versions' item winning over a plain-text key, both moved",
      record: plainKey("compatible"),
      items: { legacy: "sk-legacy-item" },
      key: "sk-legacy-item",
      keyStorage: "keyring",
      after: clean("compatible"),
      itemsAfter: { compatible: "sk-legacy-item" },
    },
    {
      name: "the earlier versions' item left alone when the provider's item exists",
      record: clean("openai"),
      items: { openai: SECRET, legacy: "sk-older" },
      key: SECRET,
      keyStorage: "keyring",
      after: clean("openai"),
      itemsAfter: { openai: SECRET, legacy: "sk-older" },
    },
    {
      name: "the earlier versions' item kept when the keyring refuses the new one",
      record: clean("gemini"),
      items: { legacy: SECRET },
      faults: { storeFails: true },
      key: SECRET,
      keyStorage: "memory-only",
      after: clean("gemini"),
      itemsAfter: { legacy: SECRET },
      lines: 1,
    },
    {
      name: "the earlier versions' item copied even when it cannot be removed",
      record: clean("gemini"),
      items: { legacy: SECRET },
      faults: { removeFails: true },
      key: SECRET,
      keyStorage: "keyring",
      after: clean("gemini"),
      itemsAfter: { gemini: SECRET, legacy: SECRET },
      lines: 1,
    },
    {
      name: "a plain-text key kept while the earlier versions' item cannot be read",
      record: plainKey("openai"),
      items: {},
      faults: { unavailable: { legacy: true } },
      key: SECRET,
      keyStorage: "keyring",
      after: plainKey("openai"),
      itemsAfter: {},
    },
  ] as { name: string; record: string; items: Partial<Record<Item, string>>; faults?: Faults; key: string; keyStorage: string; after: string; itemsAfter: object; lines?: number }[])(
    "loads with $name",
    async ({ record, items, faults, key, keyStorage, after, itemsAfter, lines }) => {
      const keys = keyring(items, faults);
      localStorage.setItem(SETTINGS_KEY, record);
      const { result } = renderHook(() => useSettings());
      // Until the keyring answers, the record's own key is in force.
      expect(result.current.settings.apiKey).toBe(record.includes(SECRET) ? SECRET : "");
      await settled(result);
      expect(result.current.settings.apiKey).toBe(key);
      expect(result.current.keyStorage).toBe(keyStorage);
      expect(stored()).toBe(after);
      expect(keys).toEqual(itemsAfter);
      expect(errors).toHaveBeenCalledTimes(lines ?? 0);
    },
  );

  it("moves the earlier versions' item on the next start after a refused attempt", async () => {
    const keys = keyring({ legacy: SECRET }, { storeFails: true });
    localStorage.setItem(SETTINGS_KEY, clean("gemini"));
    const first = renderHook(() => useSettings());
    await settled(first.result);
    first.unmount();
    expect(keys).toEqual({ legacy: SECRET });

    keyring(keys);
    const next = renderHook(() => useSettings());
    await settled(next.result);
    expect(next.result.current.settings.apiKey).toBe(SECRET);
    expect(keys).toEqual({ gemini: SECRET });
  });

  it.each([
    {
      name: "auto-save of the provider after an unavailable read leaves the keyring alone",
      items: { openai: SECRET },
      faults: { unavailable: true },
      change: { provider: "gemini", apiKey: "", modelName: "gemini-2.5-flash" },
      writes: [],
    },
    {
      name: "auto-save with the unchanged key writes nothing to the keyring",
      items: { openai: SECRET },
      change: { provider: "openai", apiKey: SECRET, modelName: "" },
      writes: [],
    },
    {
      name: "the user emptying the key removes the provider's item",
      items: { openai: SECRET, gemini: "sk-gemini" },
      change: { apiKey: "" },
      writes: [["keyring.delete", { provider: "openai" }]],
    },
    {
      name: "a new key is stored in the provider's item",
      items: { openai: "sk-old" },
      change: { apiKey: SECRET },
      writes: [["keyring.set", { provider: "openai", key: SECRET }]],
    },
    {
      name: "the user emptying a key the keyring never had removes nothing",
      items: {},
      change: { apiKey: "" },
      writes: [],
    },
  ] as { name: string; items: Partial<Record<Item, string>>; faults?: Faults; change: object; writes: unknown[] }[])(
    "$name",
    async ({ items, faults, change, writes }) => {
      keyring(items, faults);
      const { result } = renderHook(() => useSettings());
      await settled(result);
      act(() => result.current.updateSettings(change));
      await settled(result);
      expect(result.current.settings).toMatchObject(change);
      expect(keyringWrites().map((call) => [call.name, call.args])).toEqual(writes);
      expect(stored()).not.toContain("apiKey");
    },
  );

  it("keeps each provider's key when the provider in force switches, reading each item once", async () => {
    const keys = keyring({ openai: "sk-openai", gemini: "sk-gemini" });
    const { result } = renderHook(() => useSettings());
    await settled(result);
    expect(result.current.settings.apiKey).toBe("sk-openai");
    expect(host.callsOf("keyring.get")).toHaveLength(1);

    // A form that has not seen the other provider's key yet sends it empty: that empties nothing.
    act(() => result.current.updateSettings({ provider: "gemini", apiKey: "", modelName: "gemini-2.5-flash" }));
    expect(result.current.keyStorage).toBe("pending");
    await settled(result);
    expect(result.current.settings).toMatchObject({ provider: "gemini", apiKey: "sk-gemini" });

    act(() => result.current.updateSettings({ provider: "gemini", apiKey: "sk-gemini-2", modelName: "gemini-2.5-flash" }));
    act(() => result.current.updateSettings({ provider: "openai", apiKey: "sk-openai", modelName: "gpt-5-nano" }));
    await settled(result);
    expect(result.current.settings.apiKey).toBe("sk-openai");
    expect(await result.current.keyFor("gemini")).toBe("sk-gemini-2");
    expect(keys).toEqual({ openai: "sk-openai", gemini: "sk-gemini-2" });
    expect(readsOf("openai")).toHaveLength(1);
    expect(readsOf("gemini")).toHaveLength(1);
    expect(stored()).not.toContain("sk-");
  });

  it("tells another provider's key without putting it in force", async () => {
    keyring({ openai: "sk-openai", compatible: "sk-local" });
    const { result } = renderHook(() => useSettings());
    await settled(result);
    let key = "";
    await act(async () => {
      key = await result.current.keyFor("compatible");
    });
    expect(key).toBe("sk-local");
    expect(await result.current.keyFor("gemini")).toBe("");
    expect(result.current.settings).toMatchObject({ provider: "openai", apiKey: "sk-openai" });
    expect(keyringWrites()).toEqual([]);
  });

  it("keeps a key entered while the keyring is unavailable in memory only, per provider", async () => {
    const keys = keyring({ gemini: "sk-gemini" }, { unavailable: { openai: true }, storeFails: true });
    const { result } = renderHook(() => useSettings());
    await settled(result);
    act(() => result.current.updateSettings({ apiKey: SECRET }));
    await settled(result);
    expect(result.current.settings.apiKey).toBe(SECRET);
    expect(result.current.keyStorage).toBe("memory-only");
    expect(JSON.stringify({ ...localStorage })).not.toContain(SECRET);

    // Emptying it again must not touch an item the keyring may hold but could not show.
    act(() => result.current.updateSettings({ apiKey: "" }));
    await settled(result);
    expect(host.callsOf("keyring.delete")).toEqual([]);

    // The other provider's item answers, and the memory-only key comes back on return.
    act(() => result.current.updateSettings({ apiKey: SECRET }));
    act(() => result.current.updateSettings({ provider: "gemini", apiKey: "" }));
    await settled(result);
    expect(result.current).toMatchObject({ keyStorage: "keyring", settings: { apiKey: "sk-gemini" } });
    act(() => result.current.updateSettings({ provider: "openai" }));
    expect(result.current).toMatchObject({ keyStorage: "memory-only", settings: { apiKey: SECRET } });
    expect(keys).toEqual({ gemini: "sk-gemini" });
  });

  it("lets a key typed before the keyring answered win over the stored one", async () => {
    const answer = deferred<void>();
    const keys = keyring({ openai: "sk-old", legacy: "sk-legacy" }, { answerAfter: answer.promise });
    const { result } = renderHook(() => useSettings());
    act(() => result.current.updateSettings({ apiKey: SECRET }));
    answer.resolve();
    await settled(result);
    expect(result.current.settings.apiKey).toBe(SECRET);
    expect(keys).toEqual({ openai: SECRET, legacy: "sk-legacy" });
  });

  it("lets a key typed for a provider switched to before its item answered win", async () => {
    const answer = deferred<void>();
    const keys = keyring({ openai: "sk-openai", gemini: "sk-gemini-old" });
    const { result } = renderHook(() => useSettings());
    await settled(result);
    keyring(keys, { answerAfter: answer.promise });
    act(() => result.current.updateSettings({ provider: "gemini", apiKey: SECRET }));
    answer.resolve();
    await settled(result);
    expect(result.current.settings.apiKey).toBe(SECRET);
    expect(keys).toEqual({ openai: "sk-openai", gemini: SECRET });
  });

  it("keeps working when storage refuses writes, with one line", async () => {
    keyring({});
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    const { result } = renderHook(() => useSettings());
    await settled(result);
    act(() => result.current.updateSettings({ modelName: "gpt-4o" }));
    act(() => result.current.updateSettings({ modelName: "gpt-4o-mini" }));
    expect(result.current.settings.modelName).toBe("gpt-4o-mini");
    expect(errors).toHaveBeenCalledTimes(1);
    expect(String(errors.mock.calls[0]?.[0])).toContain(SETTINGS_KEY);
    setItem.mockRestore();
    act(() => result.current.updateSettings({ modelName: "gpt-4o" }));
    expect(stored()).toContain('"modelName":"gpt-4o"');
  });

  it("keeps each provider's model when the provider in force switches, across a restart", async () => {
    keyring({});
    localStorage.setItem(SETTINGS_KEY, '{"provider":"compatible","modelName":"local-small","customOptions":[]}');
    const first = renderHook(() => useSettings());
    act(() => first.result.current.updateSettings({ provider: "openai" }));
    expect(first.result.current.settings).toMatchObject({ provider: "openai", modelName: "gpt-5-nano" });
    act(() => first.result.current.updateSettings({ modelName: "gpt-4o" }));
    act(() => first.result.current.updateSettings({ provider: "gemini", modelName: "gemini-2.5-pro" }));
    expect(first.result.current.settings).toMatchObject({ provider: "gemini", modelName: "gemini-2.5-pro" });
    expect(first.result.current.modelFor("openai")).toBe("gpt-4o");
    act(() => first.result.current.updateSettings({ provider: "compatible" }));
    expect(first.result.current.settings.modelName).toBe("local-small");
    expect(JSON.parse(stored()!)).toMatchObject({
      provider: "compatible",
      modelName: "local-small",
      models: { openai: "gpt-4o", gemini: "gemini-2.5-pro" },
    });
    await settled(first.result);
    first.unmount();

    const next = renderHook(() => useSettings());
    expect(next.result.current.settings).toMatchObject({ provider: "compatible", modelName: "local-small" });
    expect(["openai", "gemini"].map(next.result.current.modelFor)).toEqual(["gpt-4o", "gemini-2.5-pro"]);
  });

  it("saves the compatible server with the record", async () => {
    keyring({});
    const { result } = renderHook(() => useSettings());
    const compatible = { baseUrl: "http://127.0.0.1:8080/v1", inputPrice: 1.5, outputPrice: null };
    act(() => result.current.updateSettings({ compatible }));
    expect(result.current.settings.compatible).toBe(compatible);
    expect(JSON.parse(stored()!).compatible).toEqual(compatible);
  });
});

describe("custom options", () => {
  beforeEach(() => void keyring({}));

  it("adds up to the limit, refuses the sixth, and appends after a delete", async () => {
    let now = 1_700_000_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now++);
    const { result } = renderHook(() => useSettings());
    for (let index = 0; index < MAX_CUSTOM_OPTIONS; index += 1) {
      let added = false;
      act(() => {
        added = result.current.addCustomOption({ label: `L${index}`, prompt: `P${index}` });
      });
      expect(added).toBe(true);
    }
    const full = result.current.settings.customOptions;
    let sixth = true;
    act(() => {
      sixth = result.current.addCustomOption({ label: "L5", prompt: "P5" });
    });
    expect(sixth).toBe(false);
    expect(result.current.settings.customOptions).toBe(full);

    act(() => result.current.deleteCustomOption(full[1]!.id));
    act(() => void result.current.addCustomOption({ label: "New", prompt: "Newest" }));
    expect(result.current.settings.customOptions.map((option) => option.label)).toEqual(["L0", "L2", "L3", "L4", "New"]);
    expect(result.current.settings.customOptions[4]!.id).toBe(`custom_${now - 1}`);
    expect(JSON.parse(stored()!).customOptions).toEqual(result.current.settings.customOptions);
  });

  it("gives options added within one millisecond distinct ids", async () => {
    vi.spyOn(Date, "now").mockReturnValue(42);
    const { result } = renderHook(() => useSettings());
    act(() => {
      result.current.addCustomOption({ label: "A", prompt: "a" });
      result.current.addCustomOption({ label: "B", prompt: "b" });
    });
    expect(result.current.settings.customOptions.map((option) => option.id)).toEqual(["custom_42", "custom_43"]);
  });

  it("updates and deletes by id only, keeping the order", () => {
    localStorage.setItem(
      SETTINGS_KEY,
      JSON.stringify({
        customOptions: [
          { label: "A", prompt: "a", id: "custom_1" },
          { label: "B", prompt: "b", id: "custom_2" },
        ],
      }),
    );
    const { result } = renderHook(() => useSettings());
    const before = result.current.settings.customOptions;
    act(() => result.current.updateCustomOption("custom_9", { label: "X" }));
    act(() => result.current.deleteCustomOption("custom_9"));
    expect(result.current.settings.customOptions).toBe(before);

    act(() => result.current.updateCustomOption("custom_1", { label: "A2", prompt: "a2" }));
    expect(result.current.settings.customOptions).toEqual([
      { label: "A2", prompt: "a2", id: "custom_1" },
      { label: "B", prompt: "b", id: "custom_2" },
    ]);
    act(() => result.current.deleteCustomOption("custom_1"));
    expect(result.current.settings.customOptions).toEqual([{ label: "B", prompt: "b", id: "custom_2" }]);
  });

  it("drops a deleted option's shortcut, and only its own", () => {
    localStorage.setItem(
      SETTINGS_KEY,
      JSON.stringify({
        customOptions: [{ label: "A", prompt: "a", id: "custom_1" }],
        actionShortcuts: { custom_1: "CommandOrControl+Alt+1", makeFormal: "CommandOrControl+Alt+F" },
      }),
    );
    const { result } = renderHook(() => useSettings());
    act(() => result.current.deleteCustomOption("custom_1"));
    expect(result.current.settings.actionShortcuts).toEqual({ makeFormal: "CommandOrControl+Alt+F" });
    expect(JSON.parse(stored()!).actionShortcuts).toEqual({ makeFormal: "CommandOrControl+Alt+F" });
  });

  it("is not seen by a store created earlier, only by one created later", () => {
    const main = renderHook(() => useSettings());
    const floating = renderHook(() => useSettings());
    act(() => void main.result.current.addCustomOption({ label: "A", prompt: "a" }));
    expect(floating.result.current.settings.customOptions).toEqual([]);
    const next = renderHook(() => useSettings());
    expect(next.result.current.settings.customOptions).toHaveLength(1);
  });
});
