export { ENHANCEMENT_OPTIONS, MAX_CUSTOM_OPTIONS, PROMPT_TIPS } from "./catalog";
export type { CustomOption, EnhancementAction } from "./catalog";
export { DEFAULT_MODELS, DEFAULT_PROVIDER, defaultModelFor, effectiveModel } from "./providers";
export { SETTINGS_KEY, SettingsStore, useSettings } from "./store";
export type { KeyStorage, Settings, SettingsSnapshot, UseSettings } from "./store";
export { SettingsModal } from "./SettingsModal";
