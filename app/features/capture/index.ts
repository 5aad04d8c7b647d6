export { FloatingAssistant, NOT_COPIED, useHandoff } from "./FloatingAssistant";
export type { FloatingAssistantProps } from "./FloatingAssistant";
export {
  FLOATING_LABEL,
  FLOATING_WINDOW,
  HANDOFF_ACTION_KEY,
  HANDOFF_KEY,
  captureSelectedText,
  showFloatingAssistant,
} from "./pipeline";
export type { CaptureDeps, MessageApi, ModalApi } from "./pipeline";
export { CAPTURE_SHORTCUT, SHOW_FLOATING_SHORTCUT, useCaptureShortcuts } from "./useCaptureShortcuts";
export { bindShortcut, useGlobalShortcut } from "./useGlobalShortcut";
export { useActionShortcuts } from "./useActionShortcuts";
export { useHandoffAction } from "./useHandoffAction";
export type { HandedAction } from "./useHandoffAction";
export { useHandoffArrivals } from "./useHandoffArrivals";
export { useSpareFloatingWindow } from "./useSpareFloatingWindow";
