import { useEffect, useMemo, useState, useSyncExternalStore } from "react";

import { ExternalStore } from "../../lib/externalStore";
import { ledger, type Ledger, type UsageEntry } from "../../lib/host";
import { messageOf } from "../../lib/messageOf";
import { pageRecordsMoved } from "../../lib/pageRecords";

export type { UsageEntry };
/** The usage ledger as the host keeps it. */
export type TokenStats = Ledger;

export function emptyStats(): TokenStats {
  return { totalCost: 0, totalTokens: 0, requestCount: 0, history: [], unpricedCount: 0, days: [] };
}

// toFixed rounds the double's exact value, ties to the larger value.
export function formatCost(amount: number): string {
  if (amount === 0) return "$0.00";
  if (amount < 0.01) return `$${amount.toFixed(4)}`;
  return `$${amount.toFixed(2)}`;
}

/**
 * The amount of the priced requests, and how many went unpriced; `unknown` when none had a price.
 */
export function costTotal(
  { totalCost, requestCount, unpricedCount }: TokenStats,
  formatAmount: (amount: number) => string,
  unknown: string,
): string {
  if (unpricedCount === 0) return formatAmount(totalCost);
  if (unpricedCount >= requestCount) return unknown;
  return `${formatAmount(totalCost)} + ${unpricedCount} unpriced`;
}

export function formatTokens(count: number): string {
  if (count < 1000) return String(count);
  if (count < 1_000_000) return `${(count / 1000).toFixed(1)}K`;
  return `${(count / 1_000_000).toFixed(2)}M`;
}

/**
 * One view's copy of the ledger the host keeps: read once the page's own records are in the
 * host's keeping, kept current by the host's word of every change (the host records each
 * request itself).
 */
export class TokenStatsStore {
  private readonly state = new ExternalStore<TokenStats>(emptyStats());
  private reading: Promise<void> | null = null;

  get subscribe() {
    return this.state.subscribe;
  }

  get getSnapshot() {
    return this.state.getSnapshot;
  }

  readonly start = (): (() => void) => {
    const stop = ledger.onChanged(this.take);
    this.reading ??= this.read();
    return stop;
  };

  /** Rejects with the host's sentence when the ledger could not be emptied. */
  readonly reset = async (): Promise<void> => {
    this.take(await ledger.reset());
  };

  private async read(): Promise<void> {
    await pageRecordsMoved();
    try {
      this.take(await ledger.read());
    } catch (failure) {
      console.error("[usage] Could not read the usage ledger from the Parlevo host:", messageOf(failure));
    }
  }

  private readonly take = (next: TokenStats): void => this.state.set(next);
}

export interface UseTokenStats {
  stats: TokenStats;
  resetStats: () => Promise<void>;
  formatCost: (amount: number) => string;
  formatTokens: (count: number) => string;
}

export function useTokenStats(): UseTokenStats {
  const [store] = useState(() => new TokenStatsStore());
  const stats = useSyncExternalStore(store.subscribe, store.getSnapshot);
  useEffect(() => store.start(), [store]);
  return useMemo(() => ({ stats, resetStats: store.reset, formatCost, formatTokens }), [stats, store]);
}
