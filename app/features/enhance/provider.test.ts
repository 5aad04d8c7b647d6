import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { installFakeHost, serveHostState, type FakeAnswer, type FakeHost, type StatefulHost } from "../../lib/host/fakeHost";
import { CancelledError, useEnhancementApi, type ProviderResult } from "./provider";

let host: FakeHost;
let served: StatefulHost;
/** Settles the request the host is running. */
let answer: (answered: FakeAnswer | Error) => void;

beforeEach(() => {
  host = installFakeHost();
  served = serveHostState(host, { keys: { openai: "sk-1" } });
  served.answerWith(
    () =>
      new Promise<FakeAnswer>((resolve, reject) => {
        answer = (answered) => (answered instanceof Error ? reject(answered) : resolve(answered));
      }),
  );
});

afterEach(() => {
  cleanup();
  host.uninstall();
});

/** Starts a request through the hook; resolves once the host has it. */
async function started(onText?: (soFar: string) => void) {
  const view = renderHook(() => useEnhancementApi());
  let call!: Promise<ProviderResult>;
  act(() => {
    call = view.result.current.callAPI("Hello", { actionId: "makeFormal" }, onText);
  });
  // Seen by the test, a rejection is not an unhandled one.
  call.catch(() => undefined);
  await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(1));
  const { requestId } = host.callsOf("enhance")[0]!.args as { requestId: string };
  return { ...view, call, requestId };
}

describe("useEnhancementApi", () => {
  it("asks the host to run the action on the text, loading until it answers with the text and what it recorded", async () => {
    const { result, call, requestId } = await started();
    expect(host.callsOf("enhance")[0]!.args).toEqual({ requestId, actionId: "makeFormal", text: "Hello" });
    expect(requestId).toEqual(expect.any(String));
    expect(result.current.loading).toBe(true);

    answer({ text: "Good day.", usage: { promptTokens: 10, completionTokens: 5, cost: 0.001 } });
    await act(async () => {
      await expect(call).resolves.toEqual({
        text: "Good day.",
        usage: expect.objectContaining({ promptTokens: 10, completionTokens: 5, totalTokens: 15, cost: 0.001 }),
      });
    });
    expect(result.current).toMatchObject({ loading: false, error: null });
    // The provider reported no usage: none is shown.
    served.answerWith(() => ({ text: "Plain." }));
    await act(async () => {
      await expect(result.current.callAPI("Hello", { actionId: "shorten" })).resolves.toEqual({ text: "Plain.", usage: null });
    });
  });

  it("hears the streamed answer of its own request only, and nothing once it has settled", async () => {
    const seen: string[] = [];
    const { call, requestId } = await started((soFar) => seen.push(soFar));
    act(() => served.progress(requestId, "Good"));
    act(() => served.progress("another-window-request", "Other"));
    act(() => served.progress(requestId, "Good day."));
    answer({ text: "Good day." });
    await act(() => call);
    act(() => served.progress(requestId, "late"));
    expect(seen).toEqual(["Good", "Good day."]);
  });

  it.each([
    ["the host's sentence", new Error("API key is required. Please configure it in settings."), "API key is required. Please configure it in settings."],
    ["a failure without words", new Error(""), "Unknown error occurred"],
  ])("keeps %s in error and rejects with it", async (_name, failure, sentence) => {
    const { result, call } = await started();
    answer(failure);
    await act(async () => {
      await expect(call).rejects.toThrow(sentence);
    });
    expect(result.current).toMatchObject({ loading: false, error: sentence });
  });

  it("stops at once on cancel, in the host too: the request ends as cancelled, with no error and nothing more shown", async () => {
    const seen: string[] = [];
    const { result, call, requestId } = await started((soFar) => seen.push(soFar));
    act(() => result.current.cancel());
    expect(result.current.loading).toBe(false);
    await waitFor(() => expect(host.callsOf("enhance.cancel").map((cancel) => cancel.args)).toEqual([{ requestId }]));
    act(() => served.progress(requestId, "Good"));
    await act(async () => {
      await expect(call).rejects.toBeInstanceOf(CancelledError);
    });
    expect(result.current.error).toBeNull();
    expect(seen).toEqual([]);
    expect(served.ledger.requestCount).toBe(0);
  });

  it("takes the host's word that a request was cancelled for a cancel", async () => {
    const { result, call } = await started();
    answer({ cancelled: true });
    await act(async () => {
      await expect(call).rejects.toBeInstanceOf(CancelledError);
    });
    expect(result.current).toMatchObject({ loading: false, error: null });
  });
});
