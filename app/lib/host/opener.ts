import { callShell } from "./transport";

export const opener = {
  /** Hands the address to the system's default handler (web and mail links only). */
  openUrl: (url: string) => callShell<null>("opener.openUrl", { url }).then(() => undefined),
};
