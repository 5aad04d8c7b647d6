export { FloatingAssistant, NOT_COPIED, useHandoff } from "./FloatingAssistant";
export type { FloatingAssistantProps } from "./FloatingAssistant";
export {
  FLOATING_LABEL,
  FLOATING_WINDOW,
  HANDOFF_KEY,
  MARKER_PREFIX,
  POLL_DELAYS,
  captureSelectedText,
  makeMarker,
  pollClipboard,
  showFloatingAssistant,
} from "./pipeline";
export type { CaptureDeps, MessageApi, ModalApi } from "./pipeline";
export { CAPTURE_SHORTCUT, SHOW_FLOATING_SHORTCUT, useCaptureShortcuts } from "./useCaptureShortcuts";
export { bindShortcut, useGlobalShortcut } from "./useGlobalShortcut";
export { useHandoffArrivals } from "./useHandoffArrivals";
export { useSpareFloatingWindow } from "./useSpareFloatingWindow";
