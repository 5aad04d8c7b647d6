import { currentWindow, protocol } from "../../lib/host";
import { captureSelectedText, showFloatingAssistant, type CaptureDeps, type MessageApi, type ModalApi } from "./pipeline";
import { useGlobalShortcut } from "./useGlobalShortcut";

// The host presses these too, for `parlevo --capture` and `--show`.
export const CAPTURE_SHORTCUT = protocol.captureShortcut;
export const SHOW_FLOATING_SHORTCUT = protocol.showAssistantShortcut;

/** Shows and focuses this window; a failure leaves the dialog where it is. */
function bringForward(): void {
  const own = currentWindow();
  own
    .show()
    .then(() => own.focus())
    .catch(() => undefined);
}

/**
 * The capture's dialogs, notices and the settings it may open, brought into sight first: the
 * window that holds the shortcuts may be kept hidden in the background.
 */
export function inSight(deps: CaptureDeps): CaptureDeps {
  const { modal, message } = deps;
  const shown =
    <K extends "info" | "warning" | "error">(kind: K): ModalApi[K] =>
    (config) => {
      bringForward();
      return modal[kind](config);
    };
  const noticed: MessageApi["info"] = (...args) => {
    bringForward();
    return message.info(...args);
  };
  return {
    ...deps,
    modal: { ...modal, info: shown("info"), warning: shown("warning"), error: shown("error") },
    message: { ...message, info: noticed },
    openSettings: () => {
      bringForward();
      deps.openSettings();
    },
  };
}

/**
 * Binds the two system-wide shortcuts for the life of the window. Every window
 * binds them; only the first to ask holds them, the others stay idle.
 */
export function useCaptureShortcuts(deps: CaptureDeps): void {
  useGlobalShortcut(CAPTURE_SHORTCUT, () => captureSelectedText(inSight(deps)));
  useGlobalShortcut(SHOW_FLOATING_SHORTCUT, () => showFloatingAssistant(inSight(deps)));
}
