import { callShell } from "./transport";

/** What the system keyring says about the application's API key. */
export type KeyReading =
  | { status: "found"; key: string }
  | { status: "missing" }
  | { status: "unavailable"; reason: string };

export const credentials = {
  read: () => callShell<KeyReading>("keyring.get"),
  store: (key: string) => callShell<null>("keyring.set", { key }).then(() => undefined),
  remove: () => callShell<null>("keyring.delete").then(() => undefined),
};
