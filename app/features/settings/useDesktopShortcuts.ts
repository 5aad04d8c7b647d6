import { useCallback, useEffect, useState } from "react";

import { desktopShortcuts, type DesktopShortcuts } from "../../lib/host";
import { messageOf } from "../../lib/messageOf";

export interface DesktopShortcutSetup {
  /** What the host said last; null until it has (or where it cannot say). */
  state: DesktopShortcuts | null;
  busy: boolean;
  /** Why the last click changed nothing. */
  problem: string | null;
  install: () => void;
  remove: () => void;
}

/**
 * Parlevo's entries among the desktop's own shortcuts, asked again whenever `asOf` changes (the
 * host's shortcut states: an action's shortcut set or the entries changed).
 */
export function useDesktopShortcuts(asOf: unknown = null): DesktopShortcutSetup {
  const [state, setState] = useState<DesktopShortcuts | null>(null);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    desktopShortcuts.list().then(
      (answer) => current && setState(answer),
      // A host that cannot say offers nothing.
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [asOf]);

  const change = useCallback((ask: () => Promise<DesktopShortcuts>) => {
    setBusy(true);
    setProblem(null);
    ask().then(
      (answer) => {
        setState(answer);
        setBusy(false);
      },
      (failure: unknown) => {
        setProblem(messageOf(failure));
        setBusy(false);
        desktopShortcuts.list().then(setState, () => undefined);
      },
    );
  }, []);

  return {
    state,
    busy,
    problem,
    install: useCallback(() => change(desktopShortcuts.install), [change]),
    remove: useCallback(() => change(desktopShortcuts.remove), [change]),
  };
}
