export { TokenStatsStore, emptyStats, formatCost, formatTokens, useTokenStats } from "./ledger";
export type { TokenStats, UsageEntry, UseTokenStats } from "./ledger";
