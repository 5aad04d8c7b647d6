import { captureSelectedText, showFloatingAssistant, type CaptureDeps } from "./pipeline";
import { useGlobalShortcut } from "./useGlobalShortcut";

export const CAPTURE_SHORTCUT = "CommandOrControl+Shift+G";
export const SHOW_FLOATING_SHORTCUT = "CommandOrControl+Shift+H";

/**
 * Binds the two system-wide shortcuts for the life of the window. Every window
 * binds them; only the first to ask holds them, the others stay idle.
 */
export function useCaptureShortcuts(deps: CaptureDeps): void {
  useGlobalShortcut(CAPTURE_SHORTCUT, () => captureSelectedText(deps));
  useGlobalShortcut(SHOW_FLOATING_SHORTCUT, () => showFloatingAssistant(deps));
}
