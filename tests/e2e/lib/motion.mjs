// Run in the page by both the browser and the end-to-end tests.

/**
 * Whether nothing in the page is in motion: no element carries the toolkit's
 * entering or leaving motion classes and no finite animation runs. A dialog
 * takes clicks reliably only then: while it zooms in, a click aimed at one of
 * its controls can land beside it.
 */
export function isStill() {
  const motion = /-(enter|appear|leave)(-(prepare|start|active))?$/;
  for (const element of document.querySelectorAll("[class]")) {
    if ([...element.classList].some((name) => motion.test(name))) return false;
  }
  return document
    .getAnimations()
    .every((animation) => animation.playState !== "running" || animation.effect?.getComputedTiming().endTime === Infinity);
}
