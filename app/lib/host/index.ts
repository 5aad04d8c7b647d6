export { invoke, callShell, onHostEvent, HostError } from "./transport";
export type { HostEvent } from "./transport";
export { app, type CaptureRoute } from "./app";
export { useAppEvent } from "./useAppEvent";
export {
  HostWindow,
  currentWindow,
  currentWindowLabel,
  createWindow,
  getWindowByLabel,
  listWindows,
  prepareWindow,
} from "./window";
export type { WindowOptions } from "./window";
export { clipboard } from "./clipboard";
export { shortcuts } from "./shortcuts";
export type { ShortcutEvent } from "./shortcuts";
export { opener } from "./opener";
export { credentials } from "./credentials";
export type { KeyOwner, KeyReading } from "./credentials";
export { endpoint } from "./endpoint";
export { background } from "./background";
export type { BackgroundState } from "./background";
export type { ApprovedEndpoint } from "./endpoint";
export { http } from "./http";
export type { HttpRequest, HttpResponse } from "./http";
export * as protocol from "./protocol";
