import { call } from "./transport";

export const opener = {
  /** Hands the address to the system's default handler (web and mail links only). */
  openUrl: (url: string) => call("opener.openUrl", { url }).then(() => undefined),
};
