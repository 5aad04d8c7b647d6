import type { Ledger } from "./operations";
import { call, onHostEvent } from "./transport";

/** The ledger after a change, to every open view. */
export const ledgerChangedEvent = "ledger.changed";

export const ledger = {
  read: () => call("ledger.get"),
  /** Empties the ledger; resolves the empty one. */
  reset: () => call("ledger.reset"),
  /** Asks the user where, then writes every request held as CSV; resolves the path, or null when cancelled. */
  exportCsv: async () => (await call("ledger.export")).saved,
  /** Runs `listener` with the ledger after every change; returns the unsubscribe. */
  onChanged: (listener: (ledger: Ledger) => void) => onHostEvent(ledgerChangedEvent, (payload) => listener(payload as Ledger)),
};
