export {
  MODEL_PRICING,
  STATS_KEY,
  calculateCost,
  emptyStats,
  formatCost,
  formatTokens,
  isLoopbackUrl,
  serverPrice,
  useTokenStats,
} from "./ledger";
export type { AddUsage, ModelPrice, TokenStats, UsageEntry, UseTokenStats } from "./ledger";
