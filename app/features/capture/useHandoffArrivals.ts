import { useEffect, useState } from "react";

import { HANDOFF_KEY } from "./pipeline";

/**
 * How many captures have handed text over while `waiting`: the main window
 * writes the hand-off just before it asks for the window, so a window kept
 * out of sight can draw the text while the host is still bringing it up.
 * Stops counting once `waiting` ends.
 */
export function useHandoffArrivals(waiting: boolean): number {
  const [arrivals, setArrivals] = useState(0);
  useEffect(() => {
    if (!waiting) return;
    const onStorage = (event: StorageEvent) => {
      if (event.key === HANDOFF_KEY && event.newValue) setArrivals((count) => count + 1);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [waiting]);
  return arrivals;
}
