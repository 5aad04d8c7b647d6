// The settings and the usage ledger the pages kept in their own storage before
// the host kept them: handed to the host once, then removed here.

import { currentWindowLabel, pageRecords, protocol, type RecordImport } from "./host";
import { messageOf } from "./messageOf";
import { readStored, removeStored } from "./storage";

export const SETTINGS_RECORD = "parlevo-settings";
export const LEDGER_RECORD = "parlevo-token-stats";

// What a record the host could not take leaves in the log; the page keeps it for the next start.
const WORTH_A_LINE = new Set(["pageRecordUnreadable", "failed"]);

let moving: Promise<void> | null = null;

async function move(): Promise<void> {
  const settings = readStored(SETTINGS_RECORD);
  const ledger = readStored(LEDGER_RECORD);
  if (settings === null && ledger === null) return;
  let answer;
  try {
    answer = await pageRecords.import({ settings, ledger });
  } catch (failure) {
    console.error("[records] The Parlevo host did not take the page's records:", messageOf(failure));
    return;
  }
  const taken: [string, RecordImport | undefined][] = [
    [SETTINGS_RECORD, answer?.settings],
    [LEDGER_RECORD, answer?.ledger],
  ];
  for (const [name, result] of taken) {
    if (result?.clear === true) removeStored(name);
    else if (result && WORTH_A_LINE.has(result.outcome)) console.error(`[records] ${name} stays in the page:`, result.message);
  }
}

/**
 * Settles once the page's records are in the host's keeping, or could not be: in the main
 * window, once per start, before the host's state is first read; at once elsewhere. Each
 * record is removed from the page only when the host says its own copy holds it.
 */
export function pageRecordsMoved(): Promise<void> {
  if (currentWindowLabel() !== protocol.mainLabel) return Promise.resolve();
  moving ??= move();
  return moving;
}
