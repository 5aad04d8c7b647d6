// Runs in every page before its own scripts. The host calls it with the name
// of the window global and the window's label: the page learns which window it
// is in, and nothing can tell it otherwise later.
(global, label) => {
  Object.defineProperty(window, global, { value: Object.freeze({ label }), enumerable: true });
}
