export { MODEL_PRICING, STATS_KEY, calculateCost, formatCost, formatTokens, useTokenStats } from "./ledger";
export type { ModelPrice, TokenStats, UsageEntry, UseTokenStats } from "./ledger";
