// The records the host keeps for a profile: the settings and the usage ledger,
// as files, read the way a user's backup tool would find them.
import { readFileSync, rmSync, statSync } from "node:fs";
import path from "node:path";

export const settingsPath = (profile) => path.join(profile.env.XDG_CONFIG_HOME, "parlevo", "settings.json");
export const ledgerPath = (profile) => path.join(profile.env.XDG_DATA_HOME, "parlevo", "usage.json");

function readRecord(file) {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch (error) {
    if (error.code === "ENOENT") return null;
    throw error;
  }
}

/** The stored settings, or {} when none are stored yet. */
export const storedSettings = (profile) => readRecord(settingsPath(profile)) ?? {};

/** The stored ledger, or null when nothing was recorded yet. */
export const storedLedger = (profile) => readRecord(ledgerPath(profile));

/** The file's permission bits, e.g. 0o600. */
export const modeOf = (file) => statSync(file).mode & 0o777;

/** Forgets the ledger of a profile whose app is not running. */
export function removeLedger(profile) {
  rmSync(ledgerPath(profile), { force: true });
}
