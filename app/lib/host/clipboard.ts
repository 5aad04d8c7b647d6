import { callShell } from "./transport";

export const clipboard = {
  /** Rejects when the clipboard holds no text. */
  readText: () => callShell<string>("clipboard.readText"),
  writeText: (text: string) => callShell<null>("clipboard.writeText", { text }).then(() => undefined),
};
