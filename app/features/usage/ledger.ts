import { useEffect, useMemo, useState, useSyncExternalStore } from "react";

import { ExternalStore } from "../../lib/externalStore";
import { readStored, writeStored } from "../../lib/storage";
import type { CompatibleServer } from "../settings";

export interface UsageEntry {
  promptTokens: number;
  completionTokens: number;
  totalTokens: number;
  /** US dollars; null when nobody gave a price for the server that served it. */
  cost: number | null;
  timestamp: number;
  provider: string;
  model: string;
}

export interface TokenStats {
  /** The sum over the priced requests only. */
  totalCost: number;
  totalTokens: number;
  requestCount: number;
  /** Newest first. */
  history: UsageEntry[];
  /** How many of the counted requests have no cost. */
  unpricedCount: number;
}

export interface ModelPrice {
  /** US dollars per million prompt tokens. */
  input: number;
  /** US dollars per million completion tokens. */
  output: number;
}

export const MODEL_PRICING: Readonly<Record<string, Readonly<Record<string, ModelPrice>>>> = {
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
};

export const STATS_KEY = "parlevo-token-stats";
export const HISTORY_LIMIT = 100;

export function emptyStats(): TokenStats {
  return { totalCost: 0, totalTokens: 0, requestCount: 0, history: [], unpricedCount: 0 };
}

/** Cost in US dollars, or undefined (with a warning line) when the pair has no price. */
export function calculateCost(
  provider: string,
  model: string,
  promptTokens: number,
  completionTokens: number,
): number | undefined {
  // Own members only: "constructor" or "__proto__" are not models.
  const models = Object.hasOwn(MODEL_PRICING, provider) ? MODEL_PRICING[provider] : undefined;
  const price = models && Object.hasOwn(models, model) ? models[model] : undefined;
  if (!price) {
    console.warn(`No pricing found for ${provider}/${model} - cost tracking disabled`);
    return undefined;
  }
  return costAt(price, promptTokens, completionTokens);
}

function costAt(price: ModelPrice, promptTokens: number, completionTokens: number): number {
  return (promptTokens / 1_000_000) * price.input + (completionTokens / 1_000_000) * price.output;
}

/** Whether a base URL names this machine: localhost, 127.0.0.0/8 or [::1]. */
export function isLoopbackUrl(baseUrl: string): boolean {
  let host: string;
  try {
    host = new URL(baseUrl).hostname;
  } catch {
    return false;
  }
  // The URL parser has already written 127.1 or 0x7f.0.0.1 as dotted decimal.
  return host === "localhost" || host === "[::1]" || /^127\.\d+\.\d+\.\d+$/.test(host);
}

/**
 * The price of a request to the user's own server: nothing on this machine,
 * the prices the user gave for a remote one, or null when a price is missing.
 */
export function serverPrice(server: CompatibleServer): ModelPrice | null {
  if (isLoopbackUrl(server.baseUrl)) return { input: 0, output: 0 };
  const { inputPrice, outputPrice } = server;
  const given = (price: number | null): price is number => price !== null && Number.isFinite(price) && price >= 0;
  return given(inputPrice) && given(outputPrice) ? { input: inputPrice, output: outputPrice } : null;
}

// toFixed rounds the double's exact value, ties to the larger value.
export function formatCost(amount: number): string {
  if (amount === 0) return "$0.00";
  if (amount < 0.01) return `$${amount.toFixed(4)}`;
  return `$${amount.toFixed(2)}`;
}

export function formatTokens(count: number): string {
  if (count < 1000) return String(count);
  if (count < 1_000_000) return `${(count / 1000).toFixed(1)}K`;
  return `${(count / 1_000_000).toFixed(2)}M`;
}

export interface LoadedStats {
  stats: TokenStats;
  /** False when the stored text is not a ledger at all (not JSON, or not an object). */
  readable: boolean;
  problem: unknown[] | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function finite(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/**
 * Reads a stored ledger. A member that is missing or not a finite number is
 * read as what the rest of the record implies: an entry's tokens and cost as
 * 0, its total as prompt plus completion; the ledger's totals as the sums over
 * its history and its count as the history's length. The count is never below
 * the history's length, history entries that are not objects are dropped, and
 * the history is cut to its limit. So totals are never NaN and no view breaks.
 */
export function loadStats(text: string | null): LoadedStats {
  if (text === null) return { stats: emptyStats(), readable: true, problem: null };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (failure) {
    return { stats: emptyStats(), readable: false, problem: ["Failed to parse token stats:", failure] };
  }
  if (!isRecord(parsed)) {
    const what = parsed === null ? "null" : Array.isArray(parsed) ? "an array" : `a ${typeof parsed}`;
    return {
      stats: emptyStats(),
      readable: false,
      problem: ["Failed to parse token stats:", new TypeError(`the stored token stats are ${what}`)],
    };
  }

  const invalid = new Set<string>();
  const history: UsageEntry[] = [];
  if (Array.isArray(parsed.history)) {
    for (const item of parsed.history) {
      if (!isRecord(item)) {
        invalid.add("history[]");
        continue;
      }
      const read = (name: string): number | undefined => {
        const value = finite(item[name]);
        if (value === undefined) invalid.add(`history[].${name}`);
        return value;
      };
      const text = (name: string): string => {
        const value = item[name];
        if (typeof value === "string") return value;
        invalid.add(`history[].${name}`);
        return "";
      };
      const promptTokens = read("promptTokens") ?? 0;
      const completionTokens = read("completionTokens") ?? 0;
      history.push({
        promptTokens,
        completionTokens,
        totalTokens: read("totalTokens") ?? promptTokens + completionTokens,
        cost: item.cost === null ? null : (read("cost") ?? 0),
        timestamp: read("timestamp") ?? 0,
        provider: text("provider"),
        model: text("model"),
      });
    }
    if (history.length > HISTORY_LIMIT) {
      invalid.add("history");
      history.length = HISTORY_LIMIT;
    }
  } else {
    invalid.add("history");
  }

  const total = (name: "totalCost" | "totalTokens", sum: () => number): number => {
    const value = finite(parsed[name]);
    if (value !== undefined) return value;
    invalid.add(name);
    return sum();
  };
  const totalCost = total("totalCost", () => history.reduce((acc, entry) => acc + (entry.cost ?? 0), 0));
  const totalTokens = total("totalTokens", () => history.reduce((acc, entry) => acc + entry.totalTokens, 0));
  let requestCount = finite(parsed.requestCount);
  if (requestCount === undefined || requestCount < history.length) {
    invalid.add("requestCount");
    requestCount = history.length;
  }
  // Ledgers written before some requests went unpriced have no count: none of theirs is.
  const unpricedHeld = history.filter((entry) => entry.cost === null).length;
  let unpricedCount = finite(parsed.unpricedCount);
  if (unpricedCount === undefined || unpricedCount < unpricedHeld || unpricedCount > requestCount) {
    if (parsed.unpricedCount !== undefined || unpricedHeld > 0) invalid.add("unpricedCount");
    unpricedCount = unpricedHeld;
  }

  return {
    stats: { totalCost, totalTokens, requestCount, history, unpricedCount },
    readable: true,
    problem: invalid.size ? ["Ignored invalid members of the stored token stats:", [...invalid].join(", ")] : null,
  };
}

/** The stored form: compact JSON, members in their fixed order. */
export function serializeStats(stats: TokenStats): string {
  return JSON.stringify({
    totalCost: stats.totalCost,
    totalTokens: stats.totalTokens,
    requestCount: stats.requestCount,
    history: stats.history.map((entry) => ({
      promptTokens: entry.promptTokens,
      completionTokens: entry.completionTokens,
      totalTokens: entry.totalTokens,
      cost: entry.cost,
      timestamp: entry.timestamp,
      provider: entry.provider,
      model: entry.model,
    })),
    unpricedCount: stats.unpricedCount,
  });
}

function sameEntry(a: UsageEntry, b: UsageEntry): boolean {
  return (
    a.timestamp === b.timestamp &&
    a.promptTokens === b.promptTokens &&
    a.completionTokens === b.completionTokens &&
    a.totalTokens === b.totalTokens &&
    a.cost === b.cost &&
    a.provider === b.provider &&
    a.model === b.model
  );
}

/**
 * Adds the entries to a ledger, skipping any it already holds, each at its
 * place by time so the history stays newest first.
 */
export function withEntries(base: TokenStats, entries: readonly UsageEntry[]): TokenStats {
  let stats = base;
  for (const entry of entries) {
    if (stats.history.some((held) => sameEntry(held, entry))) continue;
    const at = stats.history.findIndex((held) => held.timestamp <= entry.timestamp);
    const history = [...stats.history];
    history.splice(at === -1 ? history.length : at, 0, entry);
    stats = {
      totalCost: stats.totalCost + (entry.cost ?? 0),
      totalTokens: stats.totalTokens + entry.totalTokens,
      requestCount: stats.requestCount + 1,
      history: history.slice(0, HISTORY_LIMIT),
      unpricedCount: stats.unpricedCount + (entry.cost === null ? 1 : 0),
    };
  }
  return stats;
}

/**
 * One view's ledger. Every write starts from what is stored now, so requests
 * another window recorded since are kept; entries this view could not write
 * yet stay pending and go out with the next write. Other windows' writes
 * arrive as storage events and show at once.
 */
export class TokenStatsStore {
  private readonly state: ExternalStore<TokenStats>;
  private pending: UsageEntry[] = [];
  private readonly problem: unknown[] | null;
  private started = false;

  constructor() {
    const loaded = loadStats(readStored(STATS_KEY));
    this.state = new ExternalStore(loaded.stats);
    this.problem = loaded.problem;
  }

  get subscribe() {
    return this.state.subscribe;
  }

  get getSnapshot() {
    return this.state.getSnapshot;
  }

  readonly start = (): (() => void) => {
    if (!this.started) {
      this.started = true;
      if (this.problem) console.error(...this.problem);
      this.save();
    }
    window.addEventListener("storage", this.onStorage);
    return () => window.removeEventListener("storage", this.onStorage);
  };

  readonly addUsage: AddUsage = (provider, model, promptTokens, completionTokens, price) => {
    const prompt = finite(promptTokens) ?? 0;
    const completion = finite(completionTokens) ?? 0;
    const cost =
      price === undefined ? calculateCost(provider, model, prompt, completion) : price && costAt(price, prompt, completion);
    if (cost === undefined) return undefined;
    const entry: UsageEntry = {
      promptTokens: prompt,
      completionTokens: completion,
      totalTokens: prompt + completion,
      cost,
      timestamp: Date.now(),
      provider,
      model,
    };
    this.pending.push(entry);
    this.save();
    return entry;
  };

  readonly reset = (): void => {
    this.pending = [];
    const empty = emptyStats();
    writeStored(STATS_KEY, serializeStats(empty));
    this.state.set(empty);
  };

  private save(): void {
    const text = readStored(STATS_KEY);
    const stored = loadStats(text);
    // An unreadable or missing record holds nothing to merge; this view's copy is the best there is.
    const base = stored.readable && text !== null ? stored.stats : this.state.getSnapshot();
    const next = withEntries(base, this.pending);
    if (writeStored(STATS_KEY, serializeStats(next))) this.pending = [];
    this.state.set(next);
  }

  private readonly onStorage = (event: StorageEvent): void => {
    if (event.key !== null && event.key !== STATS_KEY) return;
    const text = event.key === null ? readStored(STATS_KEY) : event.newValue;
    const stored = loadStats(text);
    if (!stored.readable) return;
    this.state.set(withEntries(stored.stats, this.pending));
  };
}

/**
 * Records one request and returns its entry. `price` left out: the price from
 * MODEL_PRICING, and nothing is recorded for a pair the table lacks. A
 * `ModelPrice`: that price. null: the request is counted with its cost unknown.
 */
export type AddUsage = (
  provider: string,
  model: string,
  promptTokens: number,
  completionTokens: number,
  price?: ModelPrice | null,
) => UsageEntry | undefined;

export interface UseTokenStats {
  stats: TokenStats;
  addUsage: AddUsage;
  resetStats: () => void;
  formatCost: (amount: number) => string;
  formatTokens: (count: number) => string;
}

export function useTokenStats(): UseTokenStats {
  const [store] = useState(() => new TokenStatsStore());
  const stats = useSyncExternalStore(store.subscribe, store.getSnapshot);
  useEffect(() => store.start(), [store]);
  return useMemo(
    () => ({ stats, addUsage: store.addUsage, resetStats: store.reset, formatCost, formatTokens }),
    [stats, store],
  );
}
