import { callShell } from "./transport";

/** What the system keyring says about one API key. */
export type KeyReading =
  | { status: "found"; key: string }
  | { status: "missing" }
  | { status: "unavailable"; reason: string };

/**
 * Whose key: each provider has its own keyring item. `undefined` names the
 * single item of earlier versions, read only to move it to its provider.
 */
export type KeyOwner = "openai" | "gemini" | "compatible" | undefined;

const owner = (provider: KeyOwner) => (provider === undefined ? {} : { provider });

export const credentials = {
  read: (provider: KeyOwner) => callShell<KeyReading>("keyring.get", owner(provider)),
  store: (provider: KeyOwner, key: string) =>
    callShell<null>("keyring.set", { ...owner(provider), key }).then(() => undefined),
  remove: (provider: KeyOwner) => callShell<null>("keyring.delete", owner(provider)).then(() => undefined),
};
