import { useEffect } from "react";

/** "polite" waits until the screen reader is done speaking; "assertive" interrupts it, for failures. */
export type Politeness = "polite" | "assertive";

// Long enough for a screen reader to have seen the region empty (or just made) before the words arrive.
const ANNOUNCE_AFTER_MS = 150;

interface Region {
  element: HTMLElement;
  /** What it says or is about to say. */
  message?: string;
  timer?: ReturnType<typeof setTimeout>;
}

const regions = new Map<Politeness, Region>();

/** The page's one hidden live region of each kind, made on first use and kept until the page goes. */
function regionOf(politeness: Politeness) {
  let region = regions.get(politeness);
  if (!region || !region.element.isConnected) {
    const element = document.createElement("div");
    element.className = "visually-hidden";
    element.setAttribute("role", politeness === "assertive" ? "alert" : "status");
    element.setAttribute("aria-live", politeness);
    element.setAttribute("aria-atomic", "true");
    element.dataset.announcements = politeness;
    document.body.append(element);
    region = { element };
    regions.set(politeness, region);
  }
  return region;
}

/**
 * Has a screen reader say `message`: it is emptied first and filled a moment later, so the same
 * words said twice in a row are said again. A newer message replaces one not yet said.
 */
export function announce(message: string, politeness: Politeness = "polite"): void {
  const region = regionOf(politeness);
  clearTimeout(region.timer);
  region.element.textContent = "";
  region.message = message;
  region.timer = setTimeout(() => {
    region.element.textContent = message;
  }, ANNOUNCE_AFTER_MS);
}

/** Takes `message` back once it no longer holds: left in the region, it could still be read there. */
function withdraw(message: string, politeness: Politeness): void {
  const region = regions.get(politeness);
  if (region?.message !== message) return;
  clearTimeout(region.timer);
  region.element.textContent = "";
  region.message = undefined;
}

/**
 * Announces `message` whenever it changes to a text, and takes it back when it changes again or
 * the caller goes; null or empty says nothing.
 */
export function useAnnouncement(message: string | null, politeness: Politeness = "polite"): void {
  useEffect(() => {
    if (!message) return;
    announce(message, politeness);
    return () => withdraw(message, politeness);
  }, [message, politeness]);
}
