// The capture the host runs: the floating page takes the text it was shown for,
// the main page says why a capture ended without one and shows the shortcuts' states.

import type { CaptureArrival, CaptureNotice, CaptureShortcuts, EventName, Events } from "./operations";
import { call, onHostEvent } from "./transport";

export type { CaptureArrival, CaptureNotice, CaptureShortcuts, ShortcutState } from "./operations";

function on<Name extends EventName>(name: Name, listener: (payload: Events[Name]) => void): () => void {
  return onHostEvent(name, (payload) => listener(payload as Events[Name]));
}

export const capture = {
  /** The floating page's capture, or null when the host has none for it yet: then it comes to `onArrival`. */
  take: () => call("capture.take"),
  onArrival: (listener: (arrival: CaptureArrival) => void) => on("capture.arrived", listener),
  /**
   * The main page's: from now on the host sends it the capture's notices and its shortcuts'
   * states; answers the states as they are. Listen to both events first.
   */
  listen: () => call("capture.listen"),
  onNotice: (listener: (notice: CaptureNotice) => void) => on("capture.notice", listener),
  onShortcuts: (listener: (states: CaptureShortcuts) => void) => on("capture.shortcuts", listener),
};
