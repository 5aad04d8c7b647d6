import { call } from "./transport";

export const pageRecords = {
  /**
   * Hands the page storage's texts (null for none) to the host, which keeps them from then on;
   * each answer's `clear` says whether the page may remove its own.
   */
  import: (records: { settings: string | null; ledger: string | null }) => call("records.import", records),
};
