import { useEffect, useState } from "react";

import { HANDOFF_KEY } from "./pipeline";

/**
 * How many captures have handed text over while this page has never been on
 * screen: the main window writes the hand-off just before it asks for the
 * window, so a window kept out of sight can draw the text while the host is
 * still bringing it up. Whichever comes first, the hand-off or the show,
 * decides: once the page has been shown, no hand-off counts any more (its own
 * may still arrive after the show, and a later one belongs to another window).
 */
export function useHandoffArrivals(): number {
  const [arrivals, setArrivals] = useState(0);
  useEffect(() => {
    // Kept in the listeners, not in React state, so the order of the two events is what counts.
    let shown = document.visibilityState === "visible";
    const onVisibility = () => {
      if (document.visibilityState === "visible") shown = true;
    };
    const onStorage = (event: StorageEvent) => {
      if (!shown && event.key === HANDOFF_KEY && event.newValue) setArrivals((count) => count + 1);
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("storage", onStorage);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("storage", onStorage);
    };
  }, []);
  return arrivals;
}
