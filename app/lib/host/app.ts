import { messageOf } from "../messageOf";
import { call, onHostEvent } from "./transport";

/** How captures reach the selection and how the shortcut reaches Parlevo in this session. */
export type { CaptureRoute } from "./operations";

// The application events this page asked the host for; it sends them until the window closes.
const listening = new Set<string>();

export const app = {
  getName: () => call("app.name"),
  getVersion: () => call("app.version"),
  getIdentifier: () => call("app.identifier"),
  captureRoute: () => call("app.captureRoute"),
  /**
   * Runs `handler` on each of the application's own events `event` (e.g. its status menu's
   * "Settings…"); one sent while the page was still loading arrives once it listens. Returns the
   * unsubscribe.
   */
  listen(event: string, handler: () => void): () => void {
    const off = onHostEvent(event, () => handler());
    if (!listening.has(event)) {
      listening.add(event);
      call("app.listen", { event }).catch((failure: unknown) => {
        listening.delete(event);
        console.error(`[host] Could not listen for the application's ${event} event:`, messageOf(failure));
      });
    }
    return off;
  },
};
