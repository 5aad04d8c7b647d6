import { useEffect, useLayoutEffect, useRef } from "react";

import { shortcuts } from "../../lib/host";
import { messageOf } from "../../lib/messageOf";

// Each shortcut's requests from this view run one after another, so a binding
// made right after another's teardown checks only once that teardown (or the
// release of a registration that finished late) has been answered.
const chains = new Map<string, Promise<void>>();

function inTurn(shortcut: string, task: () => Promise<void>): void {
  const next = (chains.get(shortcut) ?? Promise.resolve()).then(task).catch(() => undefined);
  chains.set(shortcut, next);
  void next.then(() => {
    if (chains.get(shortcut) === next) chains.delete(shortcut);
  });
}

/** How a binding's registration ended: this view holds it, some window already did, or the host refused it. */
export type BindOutcome = { state: "bound" } | { state: "held" } | { state: "refused"; reason: string };

/**
 * Registers the shortcut unless some window already holds it; presses start
 * `run`. Returns the teardown, which releases the registration only when this
 * binding owns it, including one that completes after the teardown.
 * `onOutcome` hears how the registration ended, unless torn down before.
 */
export function bindShortcut(shortcut: string, run: () => unknown, onOutcome?: (outcome: BindOutcome) => void): () => void {
  let owner = false;
  let tornDown = false;
  const tell = (outcome: BindOutcome) => {
    if (!tornDown) onOutcome?.(outcome);
  };

  inTurn(shortcut, async () => {
    if (tornDown) return;
    if (await shortcuts.isRegistered(shortcut)) return tell({ state: "held" });
    if (tornDown) return;
    try {
      await shortcuts.register([shortcut], (event) => {
        if (event.state === "Released") return;
        try {
          Promise.resolve(run()).catch(() => undefined);
        } catch {
          // A failing callback must not stop later presses.
        }
      });
    } catch (failure) {
      tell({ state: "refused", reason: messageOf(failure) });
      return;
    }
    if (tornDown) {
      await shortcuts.unregister([shortcut]);
      return;
    }
    owner = true;
    tell({ state: "bound" });
  });

  return () => {
    tornDown = true;
    if (!owner) return;
    owner = false;
    inTurn(shortcut, () => shortcuts.unregister([shortcut]));
  };
}

/**
 * Binds a system-wide shortcut for the life of the view. One registration
 * serves every render: re-registering on each render would leave the shortcut
 * free for a moment, long enough for another window's binding to take it.
 */
export function useGlobalShortcut(shortcut: string, callback: () => unknown): void {
  const latest = useRef(callback);
  useLayoutEffect(() => {
    latest.current = callback;
  });
  useEffect(() => bindShortcut(shortcut, () => latest.current()), [shortcut]);
}
