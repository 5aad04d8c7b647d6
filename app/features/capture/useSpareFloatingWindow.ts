import { useEffect } from "react";

import { PREPARE_AFTER_START_MS, prepareFloatingWindow } from "./pipeline";

/** For the main window: a spare floating window is loaded once the main one is up. */
export function useSpareFloatingWindow(): void {
  useEffect(() => {
    const timer = setTimeout(prepareFloatingWindow, PREPARE_AFTER_START_MS);
    return () => clearTimeout(timer);
  }, []);
}
