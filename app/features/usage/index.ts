export { TokenStatsStore, costTotal, emptyStats, formatCost, formatTokens, useTokenStats } from "./ledger";
export type { TokenStats, UsageEntry, UseTokenStats } from "./ledger";
export { UsageView } from "./UsageView";
export type { UsageViewProps } from "./UsageView";
