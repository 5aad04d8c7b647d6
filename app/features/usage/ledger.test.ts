import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, serveHostState, type FakeHost } from "../../lib/host/fakeHost";
import { emptyStats, formatCost, formatTokens, useTokenStats } from "./ledger";

let host: FakeHost;

beforeEach(() => {
  localStorage.clear();
  host = installFakeHost();
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

describe("formatters", () => {
  it.each([
    [0, "$0.00"],
    [0.125, "$0.13"],
    [0.015, "$0.01"],
    [0.00995, "$0.0100"],
    [0.00004, "$0.0000"],
    [0.01, "$0.01"],
    [12.345, "$12.35"],
    [1234567.891, "$1234567.89"],
  ])("formatCost(%s) is %s", (amount, text) => {
    expect(formatCost(amount)).toBe(text);
  });

  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0K"],
    [1250, "1.3K"],
    [999_950, "1000.0K"],
    [1_000_000, "1.00M"],
    [12_345_678, "12.35M"],
  ])("formatTokens(%s) is %s", (count, text) => {
    expect(formatTokens(count)).toBe(text);
  });
});

describe("useTokenStats", () => {
  it("shows the host's ledger, and each request the host records from then on", async () => {
    const served = serveHostState(host, { ledger: { totalCost: 0.5, totalTokens: 1500, requestCount: 1 } });
    const { result } = renderHook(() => useTokenStats(), { reactStrictMode: true });
    expect(result.current.stats).toEqual(emptyStats());
    await waitFor(() => expect(result.current.stats.requestCount).toBe(1));
    expect(host.callsOf("ledger.get")).toHaveLength(1);

    act(() => void served.record({ promptTokens: 300, completionTokens: 200, cost: null }));
    expect(result.current.stats).toMatchObject({ totalCost: 0.5, totalTokens: 2000, requestCount: 2, unpricedCount: 1 });
    expect(result.current.stats.history[0]).toMatchObject({ totalTokens: 500, cost: null });
  });

  it("has the host empty the ledger, and every window shows it empty", async () => {
    serveHostState(host, { ledger: { totalCost: 0.5, totalTokens: 1500, requestCount: 1 } });
    const main = renderHook(() => useTokenStats());
    const floating = renderHook(() => useTokenStats());
    await waitFor(() => expect(floating.result.current.stats.requestCount).toBe(1));
    await act(() => main.result.current.resetStats());
    expect(host.callsOf("ledger.reset")).toHaveLength(1);
    expect(main.result.current.stats).toEqual(emptyStats());
    expect(floating.result.current.stats).toEqual(emptyStats());
  });

  it("stays empty, with one line, when the host cannot send the ledger", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    host.on("ledger.get", () => {
      throw new Error("Operation ledger.get is not available");
    });
    const { result } = renderHook(() => useTokenStats());
    await waitFor(() => expect(errors).toHaveBeenCalledTimes(1));
    expect(result.current.stats).toEqual(emptyStats());
  });

  it("reads the ledger in the main window only once the page's own records are handed over", async () => {
    vi.resetModules();
    const { TokenStatsStore } = await import("./ledger");
    localStorage.setItem("parlevo-token-stats", '{"totalCost":0.5,"totalTokens":1500,"requestCount":1,"history":[]}');
    const served = serveHostState(host);
    const order: string[] = [];
    host.on("records.import", () => {
      order.push("records.import");
      return { settings: { outcome: "nothingToImport", message: "", clear: false }, ledger: { outcome: "imported", message: "", clear: true } };
    });
    host.on("ledger.get", () => {
      order.push("ledger.get");
      return served.ledger;
    });
    const store = new TokenStatsStore();
    const stop = store.start();
    await waitFor(() => expect(order).toEqual(["records.import", "ledger.get"]));
    stop();
    expect(localStorage.getItem("parlevo-token-stats")).toBeNull();
  });
});
