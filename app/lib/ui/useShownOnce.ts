import { useEffect, useState } from "react";

const isShown = () => document.visibilityState === "visible";

/**
 * False while the page has never been on screen, true from the moment it first
 * is (at once for a page loaded visible). Hiding it again changes nothing.
 */
export function useShownOnce(): boolean {
  const [shown, setShown] = useState(isShown);
  useEffect(() => {
    if (shown) return;
    const onChange = () => {
      if (isShown()) setShown(true);
    };
    document.addEventListener("visibilitychange", onChange);
    // Shown between the first render and this effect.
    onChange();
    return () => document.removeEventListener("visibilitychange", onChange);
  }, [shown]);
  return shown;
}
