import { describe, expect, it } from "vitest";

import type { UsageDay } from "../../lib/host";
import { DAYS_SHOWN, MONTHS_SHOWN, totalsBy, usageSeries } from "./usageSummary";

function day(date: string, provider: string, model: string, requests: number, cost: number, unpriced = 0): UsageDay {
  return { day: date, provider, model, requests, promptTokens: requests * 10, completionTokens: requests * 5, totalTokens: requests * 15, cost, unpriced };
}

const DAYS: UsageDay[] = [
  day("2025-11-30", "openai", "gpt-4o", 4, 0.5),
  day("2026-11-17", "gemini", "gemini-2.5-flash", 1, 0.01),
  day("2026-12-01", "openai", "gpt-4o", 2, 0.25),
  day("2026-12-01", "compatible", "", 3, 0, 3),
  day("2026-12-16", "openai", "gpt-5-nano", 1, 0.125),
];

describe("usage totals", () => {
  it("sums every day by provider and by model, the most used first", () => {
    expect(totalsBy(DAYS, "provider").map(({ label, requests, totalTokens, cost, unpriced }) => [label, requests, totalTokens, cost, unpriced])).toEqual([
      ["openai", 7, 105, 0.875, 0],
      ["compatible", 3, 45, 0, 3],
      ["gemini", 1, 15, 0.01, 0],
    ]);
    expect(totalsBy(DAYS, "model").map(({ label, requests }) => [label, requests])).toEqual([
      ["gpt-4o", 6],
      ["(no model)", 3],
      ["gemini-2.5-flash", 1],
      ["gpt-5-nano", 1],
    ]);
  });

  it("keeps a model of the same name apart per provider", () => {
    const rows = totalsBy([day("2026-12-01", "openai", "m", 1, 1), day("2026-12-01", "compatible", "m", 2, 0)], "model");
    expect(rows.map(({ label, requests }) => [label, requests])).toEqual([
      ["m", 2],
      ["m", 1],
    ]);
  });
});

describe("usage over time", () => {
  const today = new Date(2026, 11, 16, 9, 30);

  it.each([
    // The last 30 days end today; a day without requests is a zero bar in its place.
    ["days", DAYS_SHOWN, "2026-11-17", "2026-12-16", { "2026-11-17": [0.01, 15], "2026-12-01": [0.25, 75], "2026-12-16": [0.125, 15] }],
    // The last 12 months end this month; a year-old day falls outside.
    ["months", MONTHS_SHOWN, "2026-01", "2026-12", { "2026-11": [0.01, 15], "2026-12": [0.375, 90] }],
  ] as const)("per %s: %i bars from %s to %s", (span, count, first, last, filled) => {
    const points = usageSeries(DAYS, span, today);
    expect(points).toHaveLength(count);
    expect([points[0].period, points[points.length - 1].period]).toEqual([first, last]);
    const nonZero = Object.fromEntries(points.filter((point) => point.tokens > 0).map((point) => [point.period, [point.cost, point.tokens]]));
    expect(Object.keys(nonZero)).toEqual(Object.keys(filled));
    for (const [period, [cost, tokens]] of Object.entries(filled)) {
      expect(nonZero[period][0]).toBeCloseTo(cost, 10);
      expect(nonZero[period][1]).toBe(tokens);
    }
  });

  it("counts the days across a month's end and a leap day", () => {
    const points = usageSeries([day("2028-02-29", "openai", "x", 1, 1)], "days", new Date(2028, 2, 2));
    expect(points.slice(-3).map((point) => [point.period, point.tokens])).toEqual([
      ["2028-02-29", 15],
      ["2028-03-01", 0],
      ["2028-03-02", 0],
    ]);
  });
});
