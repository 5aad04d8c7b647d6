import { shortcutEvent } from "./protocol";
import { callShell, onHostEvent } from "./transport";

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
    await callShell("shortcut.register", { shortcuts: list });
    for (const shortcut of list) handlers.set(shortcut, handler);
  },
  async unregister(list: string[]): Promise<void> {
    for (const shortcut of list) handlers.delete(shortcut);
    await callShell("shortcut.unregister", { shortcuts: list });
  },
  isRegistered: (shortcut: string) => callShell<boolean>("shortcut.isRegistered", { shortcut }),
};
