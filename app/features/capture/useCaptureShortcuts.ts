import { protocol } from "../../lib/host";
import { captureSelectedText, showFloatingAssistant, type CaptureDeps } from "./pipeline";
import { useGlobalShortcut } from "./useGlobalShortcut";

// The host presses these too, for `parlevo --capture` and `--show`.
export const CAPTURE_SHORTCUT = protocol.captureShortcut;
export const SHOW_FLOATING_SHORTCUT = protocol.showAssistantShortcut;

/**
 * Binds the two system-wide shortcuts for the life of the window. Every window
 * binds them; only the first to ask holds them, the others stay idle.
 */
export function useCaptureShortcuts(deps: CaptureDeps): void {
  useGlobalShortcut(CAPTURE_SHORTCUT, () => captureSelectedText(deps));
  useGlobalShortcut(SHOW_FLOATING_SHORTCUT, () => showFloatingAssistant(deps));
}
