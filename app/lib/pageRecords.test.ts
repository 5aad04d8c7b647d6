import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "./host/fakeHost";

const SETTINGS = '{"provider":"gemini","apiKey":"sk-plain","modelName":"gemini-2.5-pro"}';
const LEDGER = '{"totalCost":0.5,"totalTokens":1500,"requestCount":1,"history":[]}';

let host: FakeHost;
let errors: ReturnType<typeof vi.spyOn>;

/** The module as a new start of the page finds it. */
async function freshStart(label = "main") {
  vi.resetModules();
  host = installFakeHost({ label });
  return (await import("./pageRecords")).pageRecordsMoved;
}

const taken = (clear: boolean, outcome = clear ? "imported" : "hostRecordKept", message = "") => ({ outcome, message, clear });

beforeEach(() => {
  localStorage.clear();
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  host.uninstall();
  vi.restoreAllMocks();
});

describe("the page's own records", () => {
  it.each([
    { name: "both taken: both removed", settings: taken(true), ledger: taken(true), left: [null, null] },
    { name: "the host keeping its own: the page's kept", settings: taken(false), ledger: taken(true), left: [SETTINGS, null] },
    {
      name: "one the host could not write: kept, with one line",
      settings: taken(true),
      ledger: taken(false, "failed", "usage.json could not be written: No space left on device"),
      left: [null, LEDGER],
      lines: 1,
    },
  ])("are handed to the host in their raw text, $name", async ({ settings, ledger, left, lines }) => {
    localStorage.setItem("parlevo-settings", SETTINGS);
    localStorage.setItem("parlevo-token-stats", LEDGER);
    const moved = await freshStart();
    host.on("records.import", () => ({ settings, ledger }));
    await moved();
    expect(host.calls.map((call) => [call.name, call.args])).toEqual([["records.import", { settings: SETTINGS, ledger: LEDGER }]]);
    expect([localStorage.getItem("parlevo-settings"), localStorage.getItem("parlevo-token-stats")]).toEqual(left);
    expect(errors).toHaveBeenCalledTimes(lines ?? 0);
  });

  it("are handed over once per start, a missing one as null", async () => {
    localStorage.setItem("parlevo-token-stats", LEDGER);
    const moved = await freshStart();
    host.on("records.import", () => ({ settings: taken(false, "nothingToImport"), ledger: taken(false) }));
    await Promise.all([moved(), moved()]);
    await moved();
    expect(host.callsOf("records.import").map((call) => call.args)).toEqual([{ settings: null, ledger: LEDGER }]);
    expect(localStorage.getItem("parlevo-token-stats")).toBe(LEDGER);
  });

  it("are not handed over when the page holds none, nor from the floating window", async () => {
    let moved = await freshStart();
    await moved();
    expect(host.calls).toEqual([]);

    host.uninstall();
    localStorage.setItem("parlevo-settings", SETTINGS);
    moved = await freshStart("floating");
    await moved();
    expect(host.calls).toEqual([]);
    expect(localStorage.getItem("parlevo-settings")).toBe(SETTINGS);
  });

  it("stay in the page when the host cannot take them, with one line", async () => {
    localStorage.setItem("parlevo-settings", SETTINGS);
    const moved = await freshStart();
    host.on("records.import", () => {
      throw new Error("Operation records.import is not available");
    });
    await expect(moved()).resolves.toBeUndefined();
    expect(localStorage.getItem("parlevo-settings")).toBe(SETTINGS);
    expect(errors).toHaveBeenCalledTimes(1);
  });
});
