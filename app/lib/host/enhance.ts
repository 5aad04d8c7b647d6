import type { EnhanceAnswer, EnhanceRequest } from "./operations";
import { call, onHostEvent } from "./transport";

/**
 * The answer so far to a streamed enhance request, only to the view that made it:
 * {"requestId": …, "text": what the user may see of it}.
 */
export const enhanceProgressEvent = "enhance.progress";

function isProgressOf(requestId: string, payload: unknown): payload is { requestId: string; text: string } {
  if (typeof payload !== "object" || payload === null) return false;
  const { requestId: of, text } = payload as Record<string, unknown>;
  return of === requestId && typeof text === "string";
}

export const enhancement = {
  /**
   * Has the host run the action, or the user's instruction for this once, on the text, with the
   * settings and key it keeps; resolves the answer with the ledger entry recorded for it, or word
   * that it was cancelled; rejects with the sentence the user sees. While streamed answers are on,
   * `onProgress` hears what of the answer the user may see so far.
   */
  run: async (request: EnhanceRequest, onProgress?: (soFar: string) => void): Promise<EnhanceAnswer> => {
    const stop = onHostEvent(enhanceProgressEvent, (payload) => {
      if (isProgressOf(request.requestId, payload)) onProgress?.(payload.text);
    });
    try {
      return await call("enhance", request);
    } finally {
      stop();
    }
  },
  /** Ends this window's request; true when it was still running. */
  cancel: (requestId: string) => call("enhance.cancel", { requestId }),
};
