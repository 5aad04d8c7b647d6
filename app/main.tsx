import "./global.css";

let started = false;
function start(): void {
  if (started) return;
  started = true;
  void import("./mainWindow").then(({ showMainWindow }) => showMainWindow());
}

// The window's first frame is drawn at build time into the page; the script,
// which takes longer to parse and run than the frame takes to paint, starts
// once the frame is on screen. A hidden page paints no frame (the window opens
// hidden at login, or for a capture): it starts at once.
if (document.visibilityState === "visible") {
  requestAnimationFrame(() => setTimeout(start));
  document.addEventListener("visibilitychange", start, { once: true });
} else {
  start();
}
