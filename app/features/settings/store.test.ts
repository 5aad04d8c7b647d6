import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { KeyReading } from "../../lib/host";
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

function keyring(reading: KeyReading | (() => Promise<KeyReading>), options: { storeFails?: boolean } = {}) {
  host.on("keyring.get", typeof reading === "function" ? reading : () => reading);
  host.on("keyring.set", () => {
    if (options.storeFails) throw new Error("Cannot create an item in a locked collection");
    return null;
  });
  host.on("keyring.delete", () => null);
}

const stored = () => localStorage.getItem(SETTINGS_KEY);
const keyringWrites = () => host.calls.filter((call) => call.name === "keyring.set" || call.name === "keyring.delete");

async function settled(result: { current: ReturnType<typeof useSettings> }) {
  await waitFor(() => expect(result.current.keyStorage).not.toBe("pending"));
  // Let any write that followed the read answer too.
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe("loadSettings", () => {
  it.each([
    ["nothing stored", null, { provider: "openai", modelName: "gpt-5-nano" }, false],
    ["an empty object", "{}", { provider: "openai", modelName: "gpt-5-nano" }, false],
    ["gemini without a model", '{"provider":"gemini"}', { provider: "gemini", modelName: "gemini-2.5-flash" }, false],
    ["gemini with an empty model", '{"provider":"gemini","modelName":""}', { provider: "gemini", modelName: "gemini-2.5-flash" }, false],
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
    expect(loaded.settings).toEqual({ provider: "gemini", apiKey: SECRET, modelName: "gemini-2.5-pro", customOptions: [], compatible: noCompatibleServer() });
    expect(loaded.legacyKey).toBe(SECRET);
    expect(loaded.problem).toBeNull();
  });
});

describe("serializeSettings", () => {
  const settings = {
    provider: "gemini",
    apiKey: SECRET,
    modelName: "gemini-2.5-pro",
    customOptions: [{ id: "custom_1", prompt: "Add emojis", label: "Emoji" }],
    compatible: noCompatibleServer(),
  };

  it("writes compact JSON in member order without the key", () => {
    expect(serializeSettings(settings)).toBe(
      '{"provider":"gemini","modelName":"gemini-2.5-pro","customOptions":[{"label":"Emoji","prompt":"Add emojis","id":"custom_1"}]}',
    );
  });

  it("keeps an unconfirmed legacy key between provider and model", () => {
    expect(serializeSettings(settings, "old")).toBe(
      '{"provider":"gemini","apiKey":"old","modelName":"gemini-2.5-pro","customOptions":[{"label":"Emoji","prompt":"Add emojis","id":"custom_1"}]}',
    );
  });
});

describe("useSettings and the keyring", () => {
  it("writes the defaults at once when nothing is stored", async () => {
    keyring({ status: "missing" });
    const { result } = renderHook(() => useSettings());
    expect(stored()).toBe(DEFAULT_RECORD);
    expect(result.current.keyStorage).toBe("pending");
    await settled(result);
    expect(result.current.keyStorage).toBe("keyring");
    expect(result.current.maxCustomOptions).toBe(5);
    expect(keyringWrites()).toEqual([]);
  });

  it("replaces a record that is not JSON by the defaults, with one line and one keyring read", async () => {
    keyring({ status: "missing" });
    localStorage.setItem(SETTINGS_KEY, "{{{");
    const { result } = renderHook(() => useSettings(), { reactStrictMode: true });
    await settled(result);
    expect(stored()).toBe(DEFAULT_RECORD);
    expect(host.callsOf("keyring.get")).toHaveLength(1);
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors.mock.calls[0]?.[0]).toBe("[useSettings] Failed to parse settings:");
  });

  const legacy = `{"provider":"openai","apiKey":"${SECRET}","modelName":"gpt-4o","customOptions":[]}`;
  const clean = '{"provider":"openai","modelName":"gpt-4o","customOptions":[]}';

  it.each([
    {
      name: "keyring holds the key",
      record: clean,
      reading: { status: "found", key: SECRET } as KeyReading,
      key: SECRET,
      after: clean,
      keyStorage: "keyring",
      writes: [],
    },
    {
      name: "keyring answers no key",
      record: clean,
      reading: { status: "missing" } as KeyReading,
      key: "",
      after: clean,
      keyStorage: "keyring",
      writes: [],
    },
    {
      name: "keyring unavailable",
      record: clean,
      reading: { status: "unavailable", reason: "no Secret Service on the bus" } as KeyReading,
      key: "",
      after: clean,
      keyStorage: "memory-only",
      writes: [],
    },
    {
      name: "legacy key migrated into an empty keyring",
      record: legacy,
      reading: { status: "missing" } as KeyReading,
      key: SECRET,
      after: clean,
      keyStorage: "keyring",
      writes: [["keyring.set", { key: SECRET }]],
    },
    {
      name: "legacy key superseded by the keyring's key",
      record: legacy,
      reading: { status: "found", key: "sk-from-keyring" } as KeyReading,
      key: "sk-from-keyring",
      after: clean,
      keyStorage: "keyring",
      writes: [],
    },
    {
      name: "legacy key kept while the keyring is unavailable",
      record: legacy,
      reading: { status: "unavailable", reason: "keyring locked" } as KeyReading,
      key: SECRET,
      after: legacy,
      keyStorage: "memory-only",
      writes: [],
    },
    {
      name: "legacy key kept when the keyring refuses it",
      record: legacy,
      reading: { status: "missing" } as KeyReading,
      storeFails: true,
      key: SECRET,
      after: legacy,
      keyStorage: "memory-only",
      writes: [["keyring.set", { key: SECRET }]],
    },
  ])("loads with $name", async ({ record, reading, storeFails, key, after, keyStorage, writes }) => {
    keyring(reading, { storeFails });
    localStorage.setItem(SETTINGS_KEY, record);
    const { result } = renderHook(() => useSettings());
    // Until the keyring answers, the record's own key is in force.
    expect(result.current.settings.apiKey).toBe(record === legacy ? SECRET : "");
    await settled(result);
    expect(result.current.settings.apiKey).toBe(key);
    expect(result.current.keyStorage).toBe(keyStorage);
    expect(stored()).toBe(after);
    expect(keyringWrites().map((call) => [call.name, call.args])).toEqual(writes);
    expect(errors).toHaveBeenCalledTimes(storeFails ? 1 : 0);
  });

  it.each([
    {
      name: "auto-save of the provider after an unavailable read leaves the keyring alone",
      reading: { status: "unavailable", reason: "locked" } as KeyReading,
      change: { provider: "gemini", apiKey: "", modelName: "gemini-2.5-flash" },
      writes: [],
    },
    {
      name: "auto-save with the unchanged key writes nothing to the keyring",
      reading: { status: "found", key: SECRET } as KeyReading,
      change: { provider: "gemini", apiKey: SECRET, modelName: "" },
      writes: [],
    },
    {
      name: "the user emptying the key removes the item",
      reading: { status: "found", key: SECRET } as KeyReading,
      change: { apiKey: "" },
      writes: [["keyring.delete", {}]],
    },
    {
      name: "a new key is stored",
      reading: { status: "found", key: "sk-old" } as KeyReading,
      change: { apiKey: SECRET },
      writes: [["keyring.set", { key: SECRET }]],
    },
    {
      name: "the user emptying a key the keyring never had removes nothing",
      reading: { status: "missing" } as KeyReading,
      change: { apiKey: "" },
      writes: [],
    },
  ])("$name", async ({ reading, change, writes }) => {
    keyring(reading);
    const { result } = renderHook(() => useSettings());
    await settled(result);
    act(() => result.current.updateSettings(change));
    await settled(result);
    expect(result.current.settings).toMatchObject(change);
    expect(keyringWrites().map((call) => [call.name, call.args])).toEqual(writes);
    expect(stored()).not.toContain("apiKey");
  });

  it("keeps a key entered while the keyring is unavailable in memory only", async () => {
    keyring({ status: "unavailable", reason: "locked" }, { storeFails: true });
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
  });

  it("lets a key typed before the keyring answered win over the stored one", async () => {
    const answer = deferred<KeyReading>();
    keyring(() => answer.promise);
    const { result } = renderHook(() => useSettings());
    act(() => result.current.updateSettings({ apiKey: SECRET }));
    answer.resolve({ status: "found", key: "sk-old" });
    await settled(result);
    await waitFor(() => expect(host.callsOf("keyring.set")).toHaveLength(1));
    expect(result.current.settings.apiKey).toBe(SECRET);
    expect(host.callsOf("keyring.set")[0]?.args).toEqual({ key: SECRET });
  });

  it("keeps working when storage refuses writes, with one line", async () => {
    keyring({ status: "missing" });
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
});

describe("custom options", () => {
  beforeEach(() => keyring({ status: "missing" }));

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

  it("is not seen by a store created earlier, only by one created later", () => {
    const main = renderHook(() => useSettings());
    const floating = renderHook(() => useSettings());
    act(() => void main.result.current.addCustomOption({ label: "A", prompt: "a" }));
    expect(floating.result.current.settings.customOptions).toEqual([]);
    const next = renderHook(() => useSettings());
    expect(next.result.current.settings.customOptions).toHaveLength(1);
  });
});
