import { useEffect, useState } from "react";

import { HANDOFF_ACTION_KEY } from "./pipeline";

/** An action handed over with the text; one object per hand-off, so the same action handed twice runs twice. */
export interface HandedAction {
  id: string;
}

function readHandedAction(): HandedAction | null {
  try {
    const id = localStorage.getItem(HANDOFF_ACTION_KEY);
    return id ? { id } : null;
  } catch {
    return null;
  }
}

/**
 * The action a one-key shortcut handed over with the text, read once beside it and
 * removed like it, so no later window runs it again.
 */
export function useHandoffAction(): HandedAction | null {
  const [action] = useState(readHandedAction);
  useEffect(() => {
    try {
      if (action && localStorage.getItem(HANDOFF_ACTION_KEY) === action.id) localStorage.removeItem(HANDOFF_ACTION_KEY);
    } catch {
      // Storage gone: nothing left to remove.
    }
  }, [action]);
  return action;
}
