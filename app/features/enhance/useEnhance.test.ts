import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { installFakeHost, serveHostState, type FakeAnswer, type FakeHost, type StatefulHost } from "../../lib/host/fakeHost";
import { useEnhance, type EnhanceAnswer, type EnhanceOutcome } from "./useEnhance";

const BILLED = { promptTokens: 1000, completionTokens: 500, cost: 0.00025 };
const CUT_OFF =
  "The answer was cut off before it ended: the model reached its output limit, so nothing was copied. Try a shorter text or choose another model.";

let host: FakeHost;
let served: StatefulHost;
let copied: string[];

beforeEach(() => {
  copied = [];
  host = installFakeHost();
  served = serveHostState(host, { keys: { openai: "sk-1" } });
  host.on("clipboard.writeText", ({ text }) => void copied.push(text as string));
});

afterEach(() => {
  cleanup();
  host.uninstall();
});

describe("useEnhance", () => {
  it.each<[string, () => FakeAnswer, { late?: boolean; clipboardFails?: boolean }, EnhanceOutcome, string | null]>([
    ["an answer, copied", () => ({ text: "Better.", usage: BILLED }), {}, "copied", null],
    ["an answer the clipboard refused, shown all the same", () => ({ text: "Better.", usage: BILLED }), { clipboardFails: true }, "not-copied", null],
    ["an answer nobody waits for any more, dropped", () => ({ text: "Better.", usage: BILLED }), { late: true }, "dropped", null],
    ["a failure, with the host's sentence", () => {
      throw new Error(CUT_OFF);
    }, {}, "failed", CUT_OFF],
  ])("ends %s", async (_name, provider, { late = false, clipboardFails = false }, outcome, error) => {
    served.answerWith(provider);
    if (clipboardFails) {
      host.on("clipboard.writeText", () => {
        throw new Error("clipboard unavailable");
      });
    }
    const { result } = renderHook(() => useEnhance());
    const answers: EnhanceAnswer[] = [];
    await act(async () => {
      await expect(
        result.current.enhance({ text: "Hello", actionId: "shorten", onAnswer: (given) => answers.push(given), unwanted: () => late }),
      ).resolves.toBe(outcome);
    });
    const shown = outcome === "copied" || outcome === "not-copied";
    expect(result.current.error).toBe(error);
    expect(answers).toEqual(shown ? [{ text: "Better.", usage: served.ledger.history[0] }] : []);
    expect(copied).toEqual(outcome === "copied" ? ["Better."] : []);
    expect(host.callsOf("enhance")[0]!.args).toMatchObject({ actionId: "shorten", text: "Hello" });
  });

  it("shows a streamed answer as it grows, then copies it once, when it is complete", async () => {
    let complete!: () => void;
    served.answerWith(() => new Promise((resolve) => (complete = () => resolve({ text: "Better.", usage: BILLED }))));
    const { result } = renderHook(() => useEnhance());
    let outcome!: Promise<EnhanceOutcome>;
    act(() => {
      outcome = result.current.enhance({ text: "Hello", actionId: "shorten", onAnswer: () => undefined });
    });
    await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(1));
    const { requestId } = host.callsOf("enhance")[0]!.args as { requestId: string };
    const shown: string[] = [];
    for (const soFar of ["Bet", "Better."]) {
      act(() => served.progress(requestId, soFar));
      shown.push(result.current.partial);
      expect(copied).toEqual([]);
    }
    expect(shown).toEqual(["Bet", "Better."]);
    await act(async () => {
      complete();
      await expect(outcome).resolves.toBe("copied");
    });
    expect(result.current.partial).toBe("");
    expect(copied).toEqual(["Better."]);
  });

  it("stops a running request at once, in the host too, and keeps nothing of it", async () => {
    served.answerWith(() => new Promise(() => undefined));
    const { result } = renderHook(() => useEnhance());
    const answers: EnhanceAnswer[] = [];
    let outcome!: Promise<EnhanceOutcome>;
    act(() => {
      outcome = result.current.enhance({ text: "Hello", actionId: "shorten", onAnswer: (given) => answers.push(given) });
    });
    await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(1));
    const { requestId } = host.callsOf("enhance")[0]!.args as { requestId: string };
    act(() => served.progress(requestId, "Bet"));
    expect(result.current).toMatchObject({ loading: true, partial: "Bet" });

    act(() => result.current.cancel());
    expect(result.current).toMatchObject({ loading: false, partial: "" });
    await act(async () => {
      await expect(outcome).resolves.toBe("cancelled");
    });
    expect(host.callsOf("enhance.cancel").map((call) => call.args)).toEqual([{ requestId }]);
    expect(result.current.error).toBeNull();
    expect(answers).toEqual([]);
    expect(copied).toEqual([]);
  });
});
