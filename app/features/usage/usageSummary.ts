import type { UsageDay } from "../../lib/host";

/** Requests, tokens and cost (over the priced requests only) summed over some of the ledger's days. */
export type UsageTotals = Omit<UsageDay, "day" | "provider" | "model">;

export interface UsageRow extends UsageTotals {
  key: string;
  label: string;
}

/** One bar of the chart: a day ("2026-12-16") or a month ("2026-12"). */
export interface UsagePoint {
  period: string;
  label: string;
  cost: number;
  tokens: number;
}

export type UsageSpan = "days" | "months";

export const DAYS_SHOWN = 30;
export const MONTHS_SHOWN = 12;

function noUsage(): UsageTotals {
  return { requests: 0, promptTokens: 0, completionTokens: 0, totalTokens: 0, cost: 0, unpriced: 0 };
}

function add(into: UsageTotals, day: UsageDay): void {
  into.requests += day.requests;
  into.promptTokens += day.promptTokens;
  into.completionTokens += day.completionTokens;
  into.totalTokens += day.totalTokens;
  into.cost += day.cost;
  into.unpriced += day.unpriced;
}

/** Totals by provider or by model, the most used first. */
export function totalsBy(days: readonly UsageDay[], by: "provider" | "model"): UsageRow[] {
  const rows = new Map<string, UsageRow>();
  for (const day of days) {
    const key = by === "provider" ? day.provider : `${day.provider}\u0000${day.model}`;
    let row = rows.get(key);
    if (!row) {
      const label = by === "provider" ? day.provider : day.model || "(no model)";
      row = { key, label, ...noUsage() };
      rows.set(key, row);
    }
    add(row, day);
  }
  return [...rows.values()].sort((a, b) => b.requests - a.requests || a.label.localeCompare(b.label));
}

function pad(value: number): string {
  return String(value).padStart(2, "0");
}

/** The local calendar day, as the host names the ledger's days. */
export function dayOf(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

const dayLabel = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric" });
const monthLabel = new Intl.DateTimeFormat(undefined, { month: "short", year: "numeric" });

/**
 * Cost and tokens per day over the last 30 days, or per month over the last 12, up to `today`;
 * a period without requests is a zero, so the bars keep their places.
 */
export function usageSeries(days: readonly UsageDay[], span: UsageSpan, today: Date): UsagePoint[] {
  const points: UsagePoint[] = [];
  if (span === "days") {
    for (let back = DAYS_SHOWN - 1; back >= 0; back -= 1) {
      const date = new Date(today.getFullYear(), today.getMonth(), today.getDate() - back);
      points.push({ period: dayOf(date), label: dayLabel.format(date), cost: 0, tokens: 0 });
    }
  } else {
    for (let back = MONTHS_SHOWN - 1; back >= 0; back -= 1) {
      const date = new Date(today.getFullYear(), today.getMonth() - back, 1);
      points.push({ period: dayOf(date).slice(0, 7), label: monthLabel.format(date), cost: 0, tokens: 0 });
    }
  }
  const byPeriod = new Map(points.map((point) => [point.period, point]));
  for (const day of days) {
    const point = byPeriod.get(span === "days" ? day.day : day.day.slice(0, 7));
    if (point) {
      point.cost += day.cost;
      point.tokens += day.totalTokens;
    }
  }
  return points;
}
