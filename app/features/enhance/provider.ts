import { useCallback, useRef, useState } from "react";

import { enhancement, type EnhancePrompt, type UsageEntry } from "../../lib/host";
import { messageOf } from "../../lib/messageOf";

/** Said when a request failed without a sentence of the host's. */
export const UNKNOWN_ERROR_MESSAGE = "Unknown error occurred";

export interface ProviderResult {
  text: string;
  /** The ledger entry the host recorded for the request; null when the provider reported no usage. */
  usage: UsageEntry | null;
}

/** A request the user stopped: nothing of its answer is shown, copied or recorded. */
export class CancelledError extends Error {
  constructor() {
    super("The request was cancelled");
    this.name = "CancelledError";
  }
}

let requestsSent = 0;
const nextRequestId = () => `enhance-${Date.now().toString(36)}-${++requestsSent}`;

export interface EnhancementApi {
  /**
   * Has the host run the action (or the user's instruction) on the text: it builds the request from
   * the settings and the key it keeps, and records the usage. Rejects with CancelledError when `cancel` stopped it, else
   * with the sentence the user sees. While answers are streamed, `onText` gets the answer so far
   * each time it grows.
   */
  callAPI: (text: string, prompt: EnhancePrompt, onText?: (soFar: string) => void) => Promise<ProviderResult>;
  /** Stops the running request at once: the host ends its transfer, the view stops waiting. */
  cancel: () => void;
  loading: boolean;
  error: string | null;
}

export function useEnhancementApi(): EnhancementApi {
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef<{ id: string; cancelled: boolean } | null>(null);

  const callAPI = useCallback(
    async (text: string, prompt: EnhancePrompt, onText?: (soFar: string) => void): Promise<ProviderResult> => {
      const call = { id: nextRequestId(), cancelled: false };
      running.current = call;
      setLoading(true);
      setError(null);
      try {
        const answer = await enhancement.run({ ...prompt, requestId: call.id, text }, (soFar) => {
          if (!call.cancelled) onText?.(soFar);
        });
        if (call.cancelled || "cancelled" in answer) throw new CancelledError();
        if (typeof answer.text !== "string") throw new Error(UNKNOWN_ERROR_MESSAGE);
        return { text: answer.text, usage: answer.usage ?? null };
      } catch (failure) {
        if (call.cancelled || failure instanceof CancelledError) throw new CancelledError();
        const message = messageOf(failure) || UNKNOWN_ERROR_MESSAGE;
        setError(message);
        throw new Error(message);
      } finally {
        // A request sent after a cancel keeps its own loading state.
        if (running.current === call) {
          running.current = null;
          setLoading(false);
        }
      }
    },
    [],
  );

  const cancel = useCallback(() => {
    const call = running.current;
    if (!call) return;
    call.cancelled = true;
    running.current = null;
    setLoading(false);
    setError(null);
    // The answer is dropped either way; this only spares the transfer.
    enhancement.cancel(call.id).catch(() => undefined);
  }, []);

  return { callAPI, cancel, loading, error };
}
