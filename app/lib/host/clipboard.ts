import { call } from "./transport";

export const clipboard = {
  /** Rejects when the clipboard holds no text. */
  readText: () => call("clipboard.readText"),
  writeText: (text: string) => call("clipboard.writeText", { text }).then(() => undefined),
};
