export { EnhancementButtons } from "./EnhancementButtons";
export { ResultDisplay } from "./ResultDisplay";
export { PartialText, ResultText, ShowChangesSwitch } from "./ResultText";
export type { AutoCopyState } from "./ResultDisplay";
export { TextInput } from "./TextInput";
export { UNKNOWN_ERROR_MESSAGE, useEnhancementApi } from "./provider";
export type { EnhancementApi, ProviderResult } from "./provider";
export { useEnhance } from "./useEnhance";
export type { EnhanceAnswer, EnhanceOutcome, EnhanceRequest, UseEnhance } from "./useEnhance";
