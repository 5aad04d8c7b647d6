import { shortcutEvent, shortcutSetPaused } from "./protocol";
import { call, onHostEvent } from "./transport";

export interface ShortcutEvent {
  shortcut: string;
  id: number;
  state: "Pressed" | "Released";
}

type ShortcutHandler = (event: ShortcutEvent) => void;

// Presses reach the view that registered the shortcut; this view's handlers by
// shortcut text.
const handlers = new Map<string, ShortcutHandler>();

onHostEvent(shortcutEvent, (payload) => {
  const event = payload as ShortcutEvent;
  handlers.get(event.shortcut)?.(event);
});

export const shortcuts = {
  async register(list: string[], handler: ShortcutHandler): Promise<void> {
    // A press the host held until now (`parlevo --capture` at start-up) may
    // arrive before the answer does.
    for (const shortcut of list) handlers.set(shortcut, handler);
    try {
      await call("shortcut.register", { shortcuts: list });
    } catch (failure) {
      for (const shortcut of list) if (handlers.get(shortcut) === handler) handlers.delete(shortcut);
      throw failure;
    }
  },
  async unregister(list: string[]): Promise<void> {
    for (const shortcut of list) handlers.delete(shortcut);
    await call("shortcut.unregister", { shortcuts: list });
  },
  isRegistered: (shortcut: string) => call("shortcut.isRegistered", { shortcut }),
  /**
   * Pauses every shortcut, the presses of `parlevo --capture` included, so the keys pressed reach
   * this page (true); ends the pause (false). The main window's alone; the host ends it itself
   * when that window closes.
   */
  setPaused: (paused: boolean) => call(shortcutSetPaused, { paused }).then(() => undefined),
};
