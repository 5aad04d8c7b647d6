import { useCallback, useLayoutEffect, useRef, useState } from "react";

import { clipboard } from "../../lib/host";
import { COMPATIBLE_PROVIDER, effectiveModel, type Settings } from "../settings";
import { serverPrice, type UseTokenStats, type UsageEntry } from "../usage";
import { CancelledError, ProviderError, useEnhancementApi, type TokenUsage } from "./provider";

export interface EnhanceAnswer {
  text: string;
  /**
   * The ledger entry for this request: undefined when the provider reported no
   * usage, null when it did but the model has no price in the table. A request
   * to the user's own server is always recorded, its cost null when unknown.
   */
  recorded: UsageEntry | null | undefined;
}

/**
 * "copied" or "not-copied" once the provider answered (the answer was shown),
 * "failed" when it did not (the hook's `error` says why), "dropped" when the
 * answer came after the caller stopped wanting it, "cancelled" when the user
 * stopped the request.
 */
export type EnhanceOutcome = "copied" | "not-copied" | "failed" | "dropped" | "cancelled";

export interface EnhanceRequest {
  text: string;
  prompt: string;
  /** Called with the answer before it is copied. */
  onAnswer: (answer: EnhanceAnswer) => void;
  /** True once an answer would come too late, e.g. its window is closing. */
  unwanted?: () => boolean;
  /** The settings to send with, when the caller waited for newer ones than its last render's. */
  settings?: Settings;
}

export interface UseEnhance {
  enhance: (request: EnhanceRequest) => Promise<EnhanceOutcome>;
  /** Stops the running request: nothing of it is shown, copied or recorded. */
  cancel: () => void;
  loading: boolean;
  error: string | null;
  /** While a streamed answer arrives, what of it there is so far; empty otherwise. */
  partial: string;
}

/**
 * Sends the text to the provider, records the usage the provider reports and
 * copies the answer. Usage is recorded before the copy, and for a failed answer
 * the provider billed: the request is billed whether or not it gave text the
 * clipboard then takes.
 */
export function useEnhance(settings: Settings, addUsage: UseTokenStats["addUsage"]): UseEnhance {
  const { callAPI, cancel: stop, loading, error } = useEnhancementApi(settings);
  const [partial, setPartial] = useState("");
  const latest = useRef(settings);
  useLayoutEffect(() => {
    latest.current = settings;
  });

  const enhance = useCallback(
    async ({ text, prompt, onAnswer, unwanted, settings: chosen }: EnhanceRequest): Promise<EnhanceOutcome> => {
      const sent = chosen ?? latest.current;
      // The user's own server is priced from what they gave, the others from the table.
      const price = sent.provider === COMPATIBLE_PROVIDER ? serverPrice(sent.compatible) : undefined;
      const model = effectiveModel(sent.provider, sent.modelName);
      const record = (usage: TokenUsage) =>
        addUsage(sent.provider, model, usage.promptTokens, usage.completionTokens, price) ?? null;
      let answer;
      try {
        answer = await callAPI(text, prompt, sent, setPartial);
      } catch (failure) {
        if (failure instanceof CancelledError) return "cancelled";
        if (failure instanceof ProviderError && failure.usage && !unwanted?.()) record(failure.usage);
        return "failed";
      } finally {
        setPartial("");
      }
      if (unwanted?.()) return "dropped";
      const recorded = answer.usage ? record(answer.usage) : undefined;
      onAnswer({ text: answer.text, recorded });
      try {
        await clipboard.writeText(answer.text);
        return "copied";
      } catch {
        return "not-copied";
      }
    },
    [callAPI, addUsage],
  );

  const cancel = useCallback(() => {
    stop();
    setPartial("");
  }, [stop]);

  return { enhance, cancel, loading, error, partial };
}
