// The app's items in the session's real keyring, through secret-tool.
import { execFileSync } from "node:child_process";

const SERVICE = ["service", "com.brinvale.parlevo"];
/** The single item of earlier versions, before keys were kept per provider. */
export const EARLIER_ACCOUNT = "api-key";
export const accountOf = (provider) => `api-key-${provider}`;

export function lookupKey(account) {
  try {
    return execFileSync("secret-tool", ["lookup", ...SERVICE, "account", account], { encoding: "utf8" });
  } catch {
    return "";
  }
}

export function storeKey(account, key) {
  execFileSync("secret-tool", ["store", "--label=Parlevo API key", ...SERVICE, "account", account], { input: key });
}

export function clearKeys(...accounts) {
  for (const account of accounts) {
    try {
      execFileSync("secret-tool", ["clear", ...SERVICE, "account", account]);
    } catch {
      // nothing stored
    }
  }
}
