export { EnhancementButtons } from "./EnhancementButtons";
export { ResultDisplay } from "./ResultDisplay";
export { PartialText, ResultText, ShowChangesSwitch } from "./ResultText";
export type { AutoCopyState } from "./ResultDisplay";
export { TextInput } from "./TextInput";
export {
  BLOCKED_MESSAGE,
  EMPTY_ANSWER_MESSAGE,
  KEY_REFUSED_MESSAGE,
  NO_MODEL_MESSAGE,
  NO_SERVER_MESSAGE,
  NO_TEXT_MESSAGE,
  OUTPUT_LIMIT_MESSAGE,
  OUT_OF_TOKENS_MESSAGE,
  ProviderError,
  RATE_LIMITED_MESSAGE,
  REJECTED_MESSAGE,
  SYSTEM_INSTRUCTION,
  TOO_LONG_MESSAGE,
  UNAVAILABLE_MESSAGE,
  UNREADABLE_ANSWER_MESSAGE,
  serverStatusMessage,
  useEnhancementApi,
} from "./provider";
export type { EnhancementApi, ProviderResult, TokenUsage } from "./provider";
export { useEnhance } from "./useEnhance";
export type { EnhanceAnswer, EnhanceOutcome, EnhanceRequest, UseEnhance } from "./useEnhance";
