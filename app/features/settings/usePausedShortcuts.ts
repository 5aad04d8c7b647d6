import { useEffect, useState } from "react";

import { shortcuts } from "../../lib/host";

/**
 * While `active`, every shortcut of Parlevo's is paused, and with them the captures they start,
 * so the keys pressed reach this page: none fires a capture whose copy keystroke the page would
 * then read as keys of its own. True once the host has paused them.
 */
export function usePausedShortcuts(active: boolean): boolean {
  const [paused, setPaused] = useState(false);
  useEffect(() => {
    if (!active) return;
    let current = true;
    shortcuts.setPaused(true).then(
      () => current && setPaused(true),
      // The keys are recorded all the same; a shortcut's own keys may just not reach the page.
      () => undefined,
    );
    return () => {
      current = false;
      setPaused(false);
      shortcuts.setPaused(false).catch(() => undefined);
    };
  }, [active]);
  return active && paused;
}
