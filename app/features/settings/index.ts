import { lazy } from "react";

export { ENHANCEMENT_OPTIONS, MAX_CUSTOM_OPTIONS, PROMPT_TIPS, allActions } from "./catalog";
export type { CustomOption, EnhancementAction } from "./catalog";
export { MAX_PROMPT_WORDS, countWords } from "./countWords";
export { COMPATIBLE_PROVIDER, DEFAULT_MODELS, DEFAULT_PROVIDER, defaultModelFor, providerIdOf } from "./providers";
export type { ProviderId } from "./providers";
export { SettingsStore, defaultSettings, keyInForce, noCompatibleServer, useSettings } from "./store";
export type { ShortcutRegistration } from "./shortcutText";
export { GnomeShortcutSetup } from "./ShortcutsInForce";
export { useDesktopShortcuts } from "./useDesktopShortcuts";
export type { CompatibleServer, KeyState, Settings, SettingsChanges, SettingsSnapshot, UseSettings } from "./store";

// Fetched on first open: the form's controls stay out of every window's start.
export const SettingsModal = lazy(() => import("./SettingsModal").then((module) => ({ default: module.SettingsModal })));
