export { ENHANCEMENT_OPTIONS, MAX_CUSTOM_OPTIONS, PROMPT_TIPS } from "./catalog";
export type { CustomOption, EnhancementAction } from "./catalog";
export { SETTINGS_KEY, defaultModelFor, useSettings } from "./settings";
export type { KeyStorage, Settings, SettingsSnapshot, UseSettings } from "./settings";
export { SYSTEM_INSTRUCTION, effectiveModel, useEnhancementApi } from "./provider";
export type { EnhancementApi, ProviderResult, TokenUsage } from "./provider";
export { MODEL_PRICING, STATS_KEY, calculateCost, formatCost, formatTokens, useTokenStats } from "./ledger";
export type { ModelPrice, TokenStats, UsageEntry, UseTokenStats } from "./ledger";
