export { call, invoke, callShell, onHostEvent, HostError } from "./transport";
export type { AnswerOf, ArgsOf } from "./transport";
export type { OperationName, Operations } from "./operations";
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
export { capture } from "./capture";
export type { CaptureArrival, CaptureNotice, CaptureShortcuts, ShortcutState } from "./capture";
export { desktopShortcuts } from "./desktopShortcuts";
export type { DesktopShortcutEntry, DesktopShortcuts, ShortcutHolder } from "./desktopShortcuts";
export { opener } from "./opener";
export { credentials, hostSettings, settingsChangedEvent } from "./settings";
export { ledger, ledgerChangedEvent } from "./ledger";
export { pageRecords } from "./records";
export { enhancement, enhanceProgressEvent } from "./enhance";
export type {
  CompatibleServer,
  CustomOption,
  EnhanceAnswer,
  EnhancePrompt,
  EnhanceRequest,
  KeyState,
  Ledger,
  PageRecordsImport,
  ProviderId,
  RecordImport,
  ServerAnswer,
  Settings,
  SettingsChanges,
  SettingsState,
  UsageDay,
  UsageEntry,
} from "./operations";
export { endpoint } from "./endpoint";
export { background } from "./background";
export type { BackgroundState } from "./background";
export type { ApprovedEndpoint } from "./endpoint";
export * as protocol from "./protocol";
