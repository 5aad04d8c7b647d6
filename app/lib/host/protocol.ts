// The names the host and the view layer agree on; the twin of the host's
// src/bridge/protocol.hpp, which a test holds this file to.

/** The script message handler every page posts its requests to. */
export const channel = "parlevo";
/** Set on the page before its scripts run: { label } of the page's window. */
export const windowGlobal = "__PARLEVO_WINDOW__";
/** The page's function the host calls to push an event. */
export const eventHook = "__parlevoHostEvent";
/** A request is {"kind": one of these, "name": …, "args": {…}}. */
export const commandKind = "command";
export const operationKind = "op";
/** The windows the host's permission table knows. */
export const mainLabel = "main";
export const floatingLabel = "floating";
/** The page every window loads. */
export const indexPage = "/index.html";
/** Events the host pushes: {"type": …, "payload": …}. */
export const shortcutEvent = "shortcut";

export type RequestKind = typeof commandKind | typeof operationKind;
