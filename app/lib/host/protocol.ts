// The names the host and the view layer agree on; the twin of the host's
// src/bridge/protocol.hpp, which a test holds this file to.

/**
 * Every page POSTs its requests, {"name": an operation, "args": {…}} as JSON
 * text, to this path of its own origin.
 */
export const requestPath = "/__host";
/**
 * The query parameter of a page's address that names its window's label; a
 * view never leaves its own address, so the page can trust it.
 */
export const windowParameter = "window";
/** The page's function the host calls to push an event. */
export const eventHook = "__parlevoHostEvent";
/** The windows the table of operations grants operations to. */
export const mainLabel = "main";
export const floatingLabel = "floating";
/** The page every window loads. */
export const indexPage = "/index.html";
/**
 * The main view opens its settings (the status icon's "Settings…"); a view
 * receives it once it asked with app.listen.
 */
export const openSettingsEvent = "openSettings";
/**
 * The window is closing: the view saves what it still holds, before the
 * listener returns; the window goes once the call that sent this has run.
 */
export const closingEvent = "closing";
/** The shortcuts the host holds: capture, and bring the floating window forward. */
export const captureShortcut = "CommandOrControl+Shift+G";
export const showAssistantShortcut = "CommandOrControl+Shift+H";
/**
 * The operation, granted to the main window alone, that stops every shortcut
 * and the host's own presses while {"paused": true}, so the keys reach the
 * page; they come back with false, or as that window closes.
 */
export const shortcutSetPaused = "shortcut.setPaused";
