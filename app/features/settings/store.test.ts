import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, serveHostState, type FakeHost, type StatefulHost } from "../../lib/host/fakeHost";
import { MAX_CUSTOM_OPTIONS } from "./catalog";
import { useSettings } from "./store";

const SECRET = "sk-test-SECRET-1234";

let host: FakeHost;
let served: StatefulHost;
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  localStorage.clear();
  host = installFakeHost();
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

/** The hook, once the host's state has arrived. */
async function loaded(initial: Parameters<typeof serveHostState>[1] = {}) {
  served = serveHostState(host, initial);
  const view = renderHook(() => useSettings());
  await waitFor(() => expect(view.result.current.loaded).toBe(true));
  return view;
}

describe("the settings the host keeps", () => {
  it("shows the defaults until the host's state arrives, then that state, read once", async () => {
    const answer = deferred<void>();
    served = serveHostState(host, { settings: { provider: "gemini", modelName: "gemini-2.5-pro" }, keys: { gemini: SECRET } });
    host.on("settings.get", async () => {
      await answer.promise;
      return served.snapshot();
    });
    const { result } = renderHook(() => useSettings(), { reactStrictMode: true });
    expect(result.current).toMatchObject({ loaded: false, settings: { provider: "openai", modelName: "gpt-5-nano" } });
    let settled = false;
    void result.current.settled().then(() => (settled = true));

    await act(async () => answer.resolve());
    expect(result.current.loaded).toBe(true);
    expect(result.current.settings).toMatchObject({ provider: "gemini", modelName: "gemini-2.5-pro" });
    expect(result.current.keys.gemini).toEqual({ stored: true, lastFour: "1234", storage: "keyring", problem: null });
    expect(settled).toBe(true);
    expect(host.callsOf("settings.get")).toHaveLength(1);
    // The page's storage is not the settings' home any more.
    expect(localStorage.length).toBe(0);
  });

  it("says so once and goes on with the defaults when the host cannot send its settings", async () => {
    host.on("settings.get", () => {
      throw new Error("Operation settings.get is not available");
    });
    const { result } = renderHook(() => useSettings());
    await waitFor(() => expect(result.current.loaded).toBe(true));
    await expect(result.current.settled()).resolves.toMatchObject({ settings: { provider: "openai" } });
    expect(errors).toHaveBeenCalledTimes(1);
    expect(String(errors.mock.calls[0]?.[1])).toContain("settings.get is not available");
  });

  it("follows every change the host announces, leaving what did not change as it was", async () => {
    const { result } = await loaded({ settings: { customOptions: [{ label: "A", prompt: "a", id: "custom_1" }] } });
    const before = result.current.settings;

    act(() => served.announce());
    expect(result.current.settings).toBe(before);

    served.settings.customOptions = [...served.settings.customOptions, { label: "B", prompt: "b", id: "custom_2" }];
    act(() => served.announce());
    expect(result.current.settings.customOptions.map((option) => option.id)).toEqual(["custom_1", "custom_2"]);
    expect(result.current.settings.compatible).toBe(before.compatible);
    expect(result.current.settings.actionShortcuts).toBe(before.actionShortcuts);
  });
});

describe("changes sent to the host", () => {
  it("shows a change at once, as the host will make it, and sends only what changed", async () => {
    const { result } = await loaded({ settings: { provider: "openai", modelName: "gpt-4o" } });
    host.on("settings.update", () => new Promise(() => undefined));

    act(() => void result.current.updateSettings({ provider: "gemini" }));
    // The provider's own model comes with it.
    expect(result.current.settings).toMatchObject({ provider: "gemini", modelName: "gemini-2.5-flash" });
    act(() => void result.current.updateSettings({ modelName: "gemini-2.5-pro" }));
    expect(result.current.settings.models).toEqual({ openai: "gpt-4o", gemini: "gemini-2.5-pro", compatible: "" });
    expect(host.callsOf("settings.update").map((call) => call.args)).toEqual([
      { changes: { provider: "gemini" } },
      { changes: { modelName: "gemini-2.5-pro" } },
    ]);
  });

  it("keeps a later change in sight while the host answers an earlier one", async () => {
    const { result } = await loaded();
    // The host makes each change in turn; its answers come later.
    const answers: (() => void)[] = [];
    host.on("settings.update", ({ changes }) => {
      const { modelName } = changes as { modelName: string };
      served.settings.modelName = served.settings.models.openai = modelName;
      const now = served.snapshot();
      return new Promise((resolve) => answers.push(() => resolve(now)));
    });
    act(() => void result.current.updateSettings({ modelName: "gpt-4o" }));
    act(() => void result.current.updateSettings({ modelName: "gpt-4o-mini" }));
    await waitFor(() => expect(answers).toHaveLength(2));
    await act(async () => answers[0]!());
    expect(result.current.settings.modelName).toBe("gpt-4o-mini");
    await act(async () => answers[1]!());
    expect(result.current.settings.modelName).toBe("gpt-4o-mini");
  });

  it("takes a change back, with the host's sentence, when the host refuses it", async () => {
    const { result } = await loaded({ settings: { modelName: "gpt-4o" } });
    host.on("settings.update", () => {
      throw new Error("streamAnswers must be true or false");
    });
    let failure: unknown;
    await act(async () => {
      failure = await result.current.updateSettings({ modelName: "gpt-4o-mini" }).catch((thrown: unknown) => thrown);
    });
    expect(failure).toMatchObject({ message: "streamAnswers must be true or false" });
    expect(result.current.settings.modelName).toBe("gpt-4o");
  });

  it("hands a key to the host and shows only what the host says of it", async () => {
    const { result } = await loaded();
    await act(() => result.current.setKey("openai", SECRET));
    expect(host.callsOf("credentials.set").map((call) => call.args)).toEqual([{ provider: "openai", key: SECRET }]);
    expect(served.secrets.openai).toBe(SECRET);
    expect(result.current.keys.openai).toEqual({ stored: true, lastFour: "1234", storage: "keyring", problem: null });
    expect(JSON.stringify(result.current)).not.toContain(SECRET);

    await act(() => result.current.clearKey("openai"));
    expect(host.callsOf("credentials.clear").map((call) => call.args)).toEqual([{ provider: "openai" }]);
    expect(result.current.keys.openai.stored).toBe(false);
  });

  it("rejects a key the host refuses with its sentence, the stored one kept", async () => {
    const { result } = await loaded({ keys: { openai: SECRET } });
    await act(async () => {
      await expect(result.current.setKey("openai", "k".repeat(5000))).rejects.toThrow("more than 4 KB");
    });
    expect(served.secrets.openai).toBe(SECRET);
    expect(result.current.keys.openai).toMatchObject({ stored: true, lastFour: "1234" });
  });
});

describe("custom options", () => {
  it("adds up to the limit, refuses the sixth without asking the host, and appends after a delete", async () => {
    let now = 1_700_000_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now++);
    const { result } = await loaded();
    for (let index = 0; index < MAX_CUSTOM_OPTIONS; index += 1) {
      await act(async () => {
        await expect(result.current.addCustomOption({ label: `L${index}`, prompt: `P${index}` })).resolves.toBe(true);
      });
    }
    const updates = host.callsOf("settings.update").length;
    await act(async () => {
      await expect(result.current.addCustomOption({ label: "L5", prompt: "P5" })).resolves.toBe(false);
    });
    expect(host.callsOf("settings.update")).toHaveLength(updates);

    const second = result.current.settings.customOptions[1]!.id;
    await act(() => result.current.deleteCustomOption(second));
    await act(async () => void (await result.current.addCustomOption({ label: "New", prompt: "Newest" })));
    expect(served.settings.customOptions.map((option) => option.label)).toEqual(["L0", "L2", "L3", "L4", "New"]);
    expect(served.settings.customOptions[4]!.id).toBe(`custom_${now - 1}`);
    expect(result.current.settings.customOptions).toEqual(served.settings.customOptions);
  });

  it("gives options added within one millisecond distinct ids", async () => {
    vi.spyOn(Date, "now").mockReturnValue(42);
    const { result } = await loaded();
    await act(async () => {
      await Promise.all([
        result.current.addCustomOption({ label: "A", prompt: "a" }),
        result.current.addCustomOption({ label: "B", prompt: "b" }),
      ]);
    });
    expect(served.settings.customOptions.map((option) => option.id)).toEqual(["custom_42", "custom_43"]);
  });

  it("updates and deletes by id only, keeping the order, and a deleted option's shortcut goes with it", async () => {
    const { result } = await loaded({
      settings: {
        customOptions: [
          { label: "A", prompt: "a", id: "custom_1" },
          { label: "B", prompt: "b", id: "custom_2" },
        ],
        actionShortcuts: { custom_1: "CommandOrControl+Alt+1", makeFormal: "CommandOrControl+Alt+F" },
      },
    });
    await act(() => result.current.updateCustomOption("custom_9", { label: "X" }));
    await act(() => result.current.deleteCustomOption("custom_9"));
    expect(host.callsOf("settings.update")).toEqual([]);

    await act(() => result.current.updateCustomOption("custom_1", { label: "A2", prompt: "a2" }));
    expect(served.settings.customOptions).toEqual([
      { label: "A2", prompt: "a2", id: "custom_1" },
      { label: "B", prompt: "b", id: "custom_2" },
    ]);
    await act(() => result.current.deleteCustomOption("custom_2"));
    expect(host.callsOf("settings.update").at(-1)!.args).toEqual({ changes: { customOptions: [{ label: "A2", prompt: "a2", id: "custom_1" }] } });
    await act(() => result.current.deleteCustomOption("custom_1"));
    expect(served.settings).toMatchObject({ customOptions: [], actionShortcuts: { makeFormal: "CommandOrControl+Alt+F" } });
  });
});

describe("the page's own records", () => {
  it("are handed to the host before the main window first reads the settings", async () => {
    vi.resetModules();
    const { SettingsStore } = await import("./store");
    localStorage.setItem("parlevo-settings", '{"provider":"gemini","apiKey":"sk-plain"}');
    served = serveHostState(host);
    const order: string[] = [];
    host.on("records.import", () => {
      order.push("records.import");
      const taken = { outcome: "imported", message: "", clear: true };
      return { settings: taken, ledger: { outcome: "nothingToImport", message: "", clear: false } };
    });
    host.on("settings.get", () => {
      order.push("settings.get");
      return served.snapshot();
    });
    const store = new SettingsStore();
    const stop = store.start();
    await store.settled();
    stop();
    expect(order).toEqual(["records.import", "settings.get"]);
    expect(host.callsOf("records.import")[0]!.args).toEqual({ settings: '{"provider":"gemini","apiKey":"sk-plain"}', ledger: null });
    expect(localStorage.getItem("parlevo-settings")).toBeNull();
  });
});
