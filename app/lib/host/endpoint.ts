import { call, callShell } from "./transport";

/** The OpenAI-compatible server the user approved in the host's own dialog. */
export interface ApprovedEndpoint {
  /** Normalised: scheme, host, optional port and path, without a trailing slash. */
  baseUrl: string;
}

export const endpoint = {
  /** The approved server, or null when the user has approved none. */
  approved: () => callShell<ApprovedEndpoint | null>("endpoint.get"),
  /**
   * Asks the user, in a dialog of the host's own that no page can answer, to
   * allow requests to `baseUrl` (at once when it is already allowed). Until
   * `confirm`, only its model list may be asked for, and the approved server
   * stays. Rejects with a sentence for the user when the address is not allowed
   * or the user declines.
   */
  approve: (baseUrl: string) => callShell<ApprovedEndpoint>("endpoint.approve", { baseUrl }),
  /** Makes the allowed `baseUrl`, whose model list answered, the approved server in place of the earlier one. */
  confirm: (baseUrl: string) => callShell<ApprovedEndpoint>("endpoint.confirm", { baseUrl }),
  /**
   * Asks the allowed server for its model list (`${baseUrl}/models`) with `key`, or without one
   * the key stored for the compatible server; rejects with a sentence for the user when no
   * answer came.
   */
  models: (baseUrl: string, key?: string) => call("server.models", key === undefined ? { baseUrl } : { baseUrl, key }),
};
