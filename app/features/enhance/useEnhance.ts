import { useCallback, useState } from "react";

import { clipboard, type EnhancePrompt } from "../../lib/host";
import { CancelledError, useEnhancementApi, type ProviderResult } from "./provider";

/** The answer, with the ledger entry the host recorded for it (null when the provider reported no usage). */
export type EnhanceAnswer = ProviderResult;

/**
 * "copied" or "not-copied" once the provider answered (the answer was shown),
 * "failed" when it did not (the hook's `error` says why), "dropped" when the
 * answer came after the caller stopped wanting it, "cancelled" when the user
 * stopped the request.
 */
export type EnhanceOutcome = "copied" | "not-copied" | "failed" | "dropped" | "cancelled";

/**
 * The text and what rewrites it: `actionId`, a built-in action's id or one of the user's custom
 * options', or `instruction`, the user's own words for this once.
 */
export type EnhanceRequest = EnhancePrompt & {
  text: string;
  /** Called with the answer before it is copied. */
  onAnswer: (answer: EnhanceAnswer) => void;
  /** True once an answer would come too late, e.g. its window is closing. */
  unwanted?: () => boolean;
};

export interface UseEnhance {
  enhance: (request: EnhanceRequest) => Promise<EnhanceOutcome>;
  /** Stops the running request: nothing of it is shown, copied or recorded. */
  cancel: () => void;
  loading: boolean;
  error: string | null;
  /** While a streamed answer arrives, what of it there is so far; empty otherwise. */
  partial: string;
}

/** Runs an action or an instruction through the host (which records the usage) and copies the answer. */
export function useEnhance(): UseEnhance {
  const { callAPI, cancel: stop, loading, error } = useEnhancementApi();
  const [partial, setPartial] = useState("");

  const enhance = useCallback(
    async ({ text, onAnswer, unwanted, ...prompt }: EnhanceRequest): Promise<EnhanceOutcome> => {
      let answer;
      try {
        answer = await callAPI(text, prompt, setPartial);
      } catch (failure) {
        return failure instanceof CancelledError ? "cancelled" : "failed";
      } finally {
        setPartial("");
      }
      if (unwanted?.()) return "dropped";
      onAnswer(answer);
      try {
        await clipboard.writeText(answer.text);
        return "copied";
      } catch {
        return "not-copied";
      }
    },
    [callAPI],
  );

  const cancel = useCallback(() => {
    stop();
    setPartial("");
  }, [stop]);

  return { enhance, cancel, loading, error, partial };
}
