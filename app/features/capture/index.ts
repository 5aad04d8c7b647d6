export { FloatingAssistant, NOT_COPIED } from "./FloatingAssistant";
export type { FloatingAssistantProps } from "./FloatingAssistant";
export { showCaptureNotice } from "./captureNotices";
export type { MessageApi, ModalApi, NoticeApis } from "./captureNotices";
export { useCaptureArrival } from "./useCaptureArrival";
export type { Arrival, HandedAction } from "./useCaptureArrival";
export { actionRegistrations, useCaptureNotices } from "./useCaptureNotices";
export { useSetupNotice } from "./useSetupNotice";
export type { SetupNotice } from "./useSetupNotice";
