import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  MODEL_PRICING,
  STATS_KEY,
  TokenStatsStore,
  calculateCost,
  formatCost,
  formatTokens,
  loadStats,
  serverPrice,
  useTokenStats,
  type UsageEntry,
} from "./ledger";
import { DEFAULT_MODELS, type CompatibleServer } from "../settings";

afterEach(cleanup);

const EMPTY = '{"totalCost":0,"totalTokens":0,"requestCount":0,"history":[],"unpricedCount":0}';

let warnings: ReturnType<typeof vi.spyOn>;
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  localStorage.clear();
  warnings = vi.spyOn(console, "warn").mockImplementation(() => undefined);
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
});

const stored = () => localStorage.getItem(STATS_KEY);

function entry(changes: Partial<UsageEntry>): UsageEntry {
  return {
    promptTokens: 10,
    completionTokens: 5,
    totalTokens: 15,
    cost: 0.001,
    timestamp: 1,
    provider: "openai",
    model: "gpt-4o",
    ...changes,
  };
}

describe("pricing", () => {
  it("prices each provider's default model, so a request naming no model is counted", () => {
    for (const [provider, model] of Object.entries(DEFAULT_MODELS)) {
      expect(MODEL_PRICING[provider]?.[model], `${provider}/${model}`).toBeDefined();
    }
  });

  it("holds exactly the eight priced models", () => {
    expect(MODEL_PRICING).toEqual({
      openai: {
        "gpt-5-nano": { input: 0.05, output: 0.4 },
        "gpt-4o": { input: 2.5, output: 10 },
        "gpt-4o-mini": { input: 0.15, output: 0.6 },
      },
      gemini: {
        "gemini-2.0-flash-exp": { input: 0, output: 0 },
        "gemini-2.5-flash": { input: 0.3, output: 2.5 },
        "gemini-2.5-flash-preview-09-2025": { input: 0.3, output: 2.5 },
        "gemini-2.5-pro": { input: 1.25, output: 10 },
        "gemini-2.0-flash": { input: 0.1, output: 0.4 },
      },
    });
  });

  it("prices a request from the table", () => {
    const cost = calculateCost("openai", "gpt-5-nano", 1000, 500);
    expect(cost).toBeCloseTo(0.00025, 15);
    expect(formatCost(cost!)).toBe("$0.0003");
    expect(calculateCost("gemini", "gemini-2.5-pro", 2_000_000, 1_000_000)).toBe(12.5);
    expect(calculateCost("gemini", "gemini-2.0-flash-exp", 5000, 5000)).toBe(0);
  });

  it.each([
    ["openai", "gemini-2.5-flash"],
    ["gemini", "gpt-4o"],
    ["anthropic", "claude"],
    ["openai", "constructor"],
    ["__proto__", "toString"],
  ])("has no price for %s/%s and says so once", (provider, model) => {
    expect(calculateCost(provider, model, 1, 1)).toBeUndefined();
    expect(warnings.mock.calls).toEqual([[`No pricing found for ${provider}/${model} - cost tracking disabled`]]);
  });
});

describe("serverPrice", () => {
  const server = (baseUrl: string, inputPrice: number | null = null, outputPrice: number | null = null): CompatibleServer => ({
    baseUrl,
    inputPrice,
    outputPrice,
  });

  it.each([
    ["localhost, whatever prices were given", server("http://localhost:11434/v1", 3, 4), { input: 0, output: 0 }],
    ["any 127.x address", server("http://127.10.0.2:8080"), { input: 0, output: 0 }],
    ["IPv6 loopback", server("http://[::1]:1234/v1"), { input: 0, output: 0 }],
    ["a remote server with both prices", server("https://llm.example.com/v1", 0.2, 0.6), { input: 0.2, output: 0.6 }],
    ["a remote server priced free", server("https://llm.example.com/v1", 0, 0), { input: 0, output: 0 }],
    ["a remote server with one price", server("https://llm.example.com/v1", 0.2, null), null],
    ["a remote server without prices", server("https://llm.example.com/v1"), null],
    ["a name that only starts like localhost", server("https://localhost.example.com/v1"), null],
    ["an address next to loopback", server("https://128.0.0.1/v1"), null],
    ["a LAN server", server("https://192.168.1.20:8443/v1"), null],
    ["no server", server(""), null],
  ])("prices %s", (_name, given, price) => {
    expect(serverPrice(given)).toEqual(price);
  });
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

describe("loadStats", () => {
  it.each([
    ["nothing stored", null, { totalCost: 0, totalTokens: 0, requestCount: 0, history: [], unpricedCount: 0 }, true, false],
    ["not JSON", "{oops", { totalCost: 0, totalTokens: 0, requestCount: 0, history: [], unpricedCount: 0 }, false, true],
    ["JSON null", "null", { totalCost: 0, totalTokens: 0, requestCount: 0, history: [], unpricedCount: 0 }, false, true],
    ["an array", "[1]", { totalCost: 0, totalTokens: 0, requestCount: 0, history: [], unpricedCount: 0 }, false, true],
    [
      "missing totals, read from the history",
      JSON.stringify({ history: [entry({ cost: 0.5, totalTokens: 30 }), entry({ cost: 0.25, totalTokens: 10 })] }),
      { totalCost: 0.75, totalTokens: 40, requestCount: 2 },
      true,
      true,
    ],
    [
      "non-numeric totals and a count below the history",
      JSON.stringify({ totalCost: "1.5", totalTokens: null, requestCount: 0, history: [entry({})] }),
      { totalCost: 0.001, totalTokens: 15, requestCount: 1 },
      true,
      true,
    ],
    [
      "damaged entries",
      JSON.stringify({
        totalCost: 2,
        totalTokens: 100,
        requestCount: 7,
        history: [null, "x", { promptTokens: "3", completionTokens: 4, cost: {}, provider: 1 }],
      }),
      {
        totalCost: 2,
        totalTokens: 100,
        requestCount: 7,
        history: [{ promptTokens: 0, completionTokens: 4, totalTokens: 4, cost: 0, timestamp: 0, provider: "", model: "" }],
      },
      true,
      true,
    ],
    [
      "a ledger from before unpriced requests, without their count",
      '{"totalCost":0.5,"totalTokens":1500,"requestCount":1,"history":[]}',
      { totalCost: 0.5, totalTokens: 1500, requestCount: 1, history: [], unpricedCount: 0 },
      true,
      false,
    ],
    [
      "unpriced entries and their count",
      JSON.stringify({
        totalCost: 0.001,
        totalTokens: 30,
        requestCount: 5,
        history: [entry({ cost: null }), entry({})],
        unpricedCount: 3,
      }),
      { totalCost: 0.001, requestCount: 5, history: [entry({ cost: null }), entry({})], unpricedCount: 3 },
      true,
      false,
    ],
    [
      "unpriced entries without a count, and missing totals",
      JSON.stringify({ history: [entry({ cost: null }), entry({ cost: null }), entry({ cost: 0.25 })] }),
      { totalCost: 0.25, requestCount: 3, unpricedCount: 2 },
      true,
      true,
    ],
    [
      "an unpriced count below the history's or above the requests",
      JSON.stringify({ totalCost: 0, totalTokens: 15, requestCount: 1, history: [entry({ cost: null })], unpricedCount: 9 }),
      { requestCount: 1, unpricedCount: 1 },
      true,
      true,
    ],
  ])("reads %s", (_name, text, expected, readable, logged) => {
    const loaded = loadStats(text);
    expect(loaded.stats).toMatchObject(expected);
    const { totalCost, totalTokens, requestCount, unpricedCount } = loaded.stats;
    expect(Number.isNaN(totalCost + totalTokens + requestCount + unpricedCount)).toBe(false);
    expect(loaded.readable).toBe(readable);
    expect(loaded.problem !== null).toBe(logged);
  });

  it("cuts an overlong history to the limit", () => {
    const history = Array.from({ length: 500 }, (_, index) => entry({ timestamp: 500 - index }));
    const loaded = loadStats(JSON.stringify({ totalCost: 1, totalTokens: 1, requestCount: 500, history }));
    expect(loaded.stats.history).toHaveLength(100);
    expect(loaded.stats.history[99]!.timestamp).toBe(401);
    expect(loaded.stats.requestCount).toBe(500);
  });
});

describe("useTokenStats", () => {
  it("writes the empty ledger at once when nothing is stored", () => {
    renderHook(() => useTokenStats());
    expect(stored()).toBe(EMPTY);
  });

  it("replaces an unreadable ledger by the empty one, with one line", () => {
    localStorage.setItem(STATS_KEY, "{broken");
    const { result } = renderHook(() => useTokenStats(), { reactStrictMode: true });
    expect(result.current.stats).toEqual({ totalCost: 0, totalTokens: 0, requestCount: 0, history: [], unpricedCount: 0 });
    expect(stored()).toBe(EMPTY);
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors.mock.calls[0]?.[0]).toBe("Failed to parse token stats:");
  });

  it("records a priced request and stores it in member order", () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_123);
    const { result } = renderHook(() => useTokenStats());
    let recorded: UsageEntry | undefined;
    act(() => {
      recorded = result.current.addUsage("openai", "gpt-5-nano", 1000, 500);
    });
    expect(recorded).toEqual({
      promptTokens: 1000,
      completionTokens: 500,
      totalTokens: 1500,
      cost: calculateCost("openai", "gpt-5-nano", 1000, 500),
      timestamp: 1_700_000_000_123,
      provider: "openai",
      model: "gpt-5-nano",
    });
    expect(stored()).toBe(
      '{"totalCost":0.00025,"totalTokens":1500,"requestCount":1,"history":[{"promptTokens":1000,"completionTokens":500,"totalTokens":1500,"cost":0.00025,"timestamp":1700000000123,"provider":"openai","model":"gpt-5-nano"}],"unpricedCount":0}',
    );
  });

  it("counts free requests and leaves unpriced ones out", () => {
    const { result } = renderHook(() => useTokenStats());
    let free: UsageEntry | undefined;
    let unpriced: UsageEntry | undefined = entry({});
    act(() => {
      free = result.current.addUsage("gemini", "gemini-2.0-flash-exp", 300, 200);
      unpriced = result.current.addUsage("openai", "gemini-2.5-flash", 300, 200);
    });
    expect(free?.cost).toBe(0);
    expect(unpriced).toBeUndefined();
    expect(result.current.stats).toMatchObject({ totalCost: 0, totalTokens: 500, requestCount: 1 });
  });

  it("records a request to the user's own server at the price it was given, or with its cost unknown", () => {
    vi.spyOn(Date, "now").mockReturnValue(42);
    const { result } = renderHook(() => useTokenStats());
    const recorded: (UsageEntry | undefined)[] = [];
    act(() => {
      recorded.push(result.current.addUsage("compatible", "llama3", 4000, 1000, { input: 0, output: 0 }));
      recorded.push(result.current.addUsage("compatible", "qwen3", 1_000_000, 500_000, { input: 0.2, output: 0.6 }));
      recorded.push(result.current.addUsage("compatible", "mixtral", 300, 200, null));
    });
    expect(recorded.map((item) => item?.cost)).toEqual([0, 0.5, null]);
    expect(result.current.stats).toMatchObject({ totalCost: 0.5, totalTokens: 1_505_500, requestCount: 3, unpricedCount: 1 });
    // The table is not asked, so no model goes missing from it.
    expect(warnings).not.toHaveBeenCalled();
    expect(stored()).toContain(
      '{"promptTokens":300,"completionTokens":200,"totalTokens":500,"cost":null,"timestamp":42,"provider":"compatible","model":"mixtral"}',
    );
    expect(stored()).toMatch(/,"unpricedCount":1}$/);
    // What was stored reads back the same.
    expect(loadStats(stored()).stats).toEqual(result.current.stats);
  });

  it("pushes the oldest entry out with the 101st request, still counting it", () => {
    let now = 1000;
    vi.spyOn(Date, "now").mockImplementation(() => now++);
    const { result } = renderHook(() => useTokenStats());
    act(() => {
      for (let index = 1; index <= 101; index += 1) result.current.addUsage("openai", "gpt-4o", index, 0);
    });
    const { stats } = result.current;
    expect(stats.requestCount).toBe(101);
    expect(stats.history).toHaveLength(100);
    expect(stats.history[0]!.promptTokens).toBe(101);
    expect(stats.history[99]!.promptTokens).toBe(2);
    expect(stats.totalTokens).toBe((101 * 102) / 2);
    expect(JSON.parse(stored()!)).toEqual(stats);
  });

  it("loses nothing when two windows' stores write in turn", () => {
    let now = 5000;
    vi.spyOn(Date, "now").mockImplementation(() => (now += 10));
    const main = renderHook(() => useTokenStats());
    const floating = renderHook(() => useTokenStats());
    act(() => void main.result.current.addUsage("openai", "gpt-4o", 100, 10));
    act(() => void floating.result.current.addUsage("gemini", "gemini-2.5-pro", 200, 20));
    act(() => void main.result.current.addUsage("openai", "gpt-4o-mini", 300, 30));

    const ledger = JSON.parse(stored()!);
    expect(ledger.requestCount).toBe(3);
    expect(ledger.totalTokens).toBe(660);
    expect(ledger.totalCost).toBeCloseTo(
      calculateCost("openai", "gpt-4o", 100, 10)! +
        calculateCost("gemini", "gemini-2.5-pro", 200, 20)! +
        calculateCost("openai", "gpt-4o-mini", 300, 30)!,
      15,
    );
    expect(ledger.history.map((item: UsageEntry) => item.model)).toEqual(["gpt-4o-mini", "gemini-2.5-pro", "gpt-4o"]);
    expect(main.result.current.stats).toEqual(ledger);

    // The other window's store learns of the write through the storage event.
    act(() => {
      window.dispatchEvent(
        new StorageEvent("storage", { key: STATS_KEY, newValue: stored(), storageArea: localStorage }),
      );
    });
    expect(floating.result.current.stats).toEqual(ledger);
  });

  it("keeps the unpriced count when two windows' stores write in turn", () => {
    let now = 5000;
    vi.spyOn(Date, "now").mockImplementation(() => (now += 10));
    const main = renderHook(() => useTokenStats());
    const floating = renderHook(() => useTokenStats());
    act(() => void floating.result.current.addUsage("compatible", "llama3", 100, 10, null));
    act(() => void main.result.current.addUsage("openai", "gpt-4o", 100, 10));
    act(() => void floating.result.current.addUsage("compatible", "llama3", 100, 10, null));

    const ledger = JSON.parse(stored()!);
    expect(ledger).toMatchObject({ requestCount: 3, unpricedCount: 2, totalCost: calculateCost("openai", "gpt-4o", 100, 10) });
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: STATS_KEY, newValue: stored(), storageArea: localStorage }));
    });
    expect(main.result.current.stats).toEqual(ledger);
    expect(floating.result.current.stats).toEqual(ledger);
  });

  it("keeps a request that could not be written and writes it with the next one", () => {
    let now = 100;
    vi.spyOn(Date, "now").mockImplementation(() => (now += 1));
    const { result } = renderHook(() => useTokenStats());
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    act(() => void result.current.addUsage("openai", "gpt-4o", 1, 1));
    act(() => void result.current.addUsage("openai", "gpt-4o", 2, 2));
    expect(result.current.stats.requestCount).toBe(2);
    expect(errors).toHaveBeenCalledTimes(1);
    setItem.mockRestore();

    // Meanwhile another window recorded one.
    const other = new TokenStatsStore();
    other.start();
    other.addUsage("gemini", "gemini-2.0-flash", 10, 10);

    act(() => void result.current.addUsage("openai", "gpt-4o", 3, 3));
    const ledger = JSON.parse(stored()!);
    expect(ledger.requestCount).toBe(4);
    expect(ledger.totalTokens).toBe(2 + 4 + 20 + 6);
    expect(result.current.stats).toEqual(ledger);
  });

  it("takes up a reset made in another window", () => {
    const { result } = renderHook(() => useTokenStats());
    act(() => void result.current.addUsage("openai", "gpt-4o", 1, 1));
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: STATS_KEY, newValue: EMPTY, storageArea: localStorage }));
    });
    expect(result.current.stats.requestCount).toBe(0);
    act(() => result.current.resetStats());
    expect(stored()).toBe(EMPTY);
  });
});
