export { EnhancementButtons } from "./EnhancementButtons";
export { ResultDisplay } from "./ResultDisplay";
export type { AutoCopyState } from "./ResultDisplay";
export { TextInput } from "./TextInput";
export { SYSTEM_INSTRUCTION, useEnhancementApi } from "./provider";
export type { EnhancementApi, ProviderResult, TokenUsage } from "./provider";
export { useEnhance } from "./useEnhance";
export type { EnhanceAnswer, EnhanceOutcome, EnhanceRequest, UseEnhance } from "./useEnhance";
