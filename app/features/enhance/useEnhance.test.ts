import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { noCompatibleServer, type Settings } from "../settings";
import { useTokenStats } from "../usage";
import { CUT_OFF_MESSAGE, KEY_REFUSED_MESSAGE, OUTPUT_LIMIT_MESSAGE, OUT_OF_TOKENS_MESSAGE } from "./provider";
import { useEnhance, type EnhanceAnswer, type EnhanceOutcome } from "./useEnhance";

afterEach(cleanup);

const SETTINGS: Settings = {
  provider: "openai",
  apiKey: "sk-1",
  modelName: "gpt-5-nano",
  customOptions: [],
  compatible: noCompatibleServer(),
  streamAnswers: false,
  pasteInPlace: false,
  actionShortcuts: {},
};

// gpt-5-nano spent its whole output budget reasoning: billed, yet no text.
const REASONED_AWAY = JSON.stringify({
  choices: [{ message: { role: "assistant", content: "" }, finish_reason: "length" }],
  usage: { prompt_tokens: 1000, completion_tokens: 500, total_tokens: 1500, completion_tokens_details: { reasoning_tokens: 500 } },
});

// The provider stopped at its output limit in the middle of the text: billed, and the end is missing.
const CUT_AT_LIMIT = JSON.stringify({
  choices: [{ message: { role: "assistant", content: "Better, but the end of the" }, finish_reason: "length" }],
  usage: { prompt_tokens: 1000, completion_tokens: 500, total_tokens: 1500 },
});

describe("useEnhance", () => {
  let host: FakeHost;
  let copied: string[];
  beforeEach(() => {
    localStorage.clear();
    copied = [];
    host = installFakeHost();
    host.on("clipboard.writeText", ({ text }) => void copied.push(text as string));
  });
  afterEach(() => host.uninstall());

  it.each<[string, number, string, boolean, EnhanceOutcome, string | null, number]>([
    ["an answer", 200, '{"choices":[{"message":{"content":"Better."}}],"usage":{"prompt_tokens":1000,"completion_tokens":500}}',
      false, "copied", null, 1],
    ["a billed answer without text", 200, REASONED_AWAY, false, "failed", OUT_OF_TOKENS_MESSAGE, 1],
    ["a billed answer without text nobody waits for", 200, REASONED_AWAY, true, "failed", OUT_OF_TOKENS_MESSAGE, 0],
    ["an answer cut off at the output limit", 200, CUT_AT_LIMIT, false, "failed", OUTPUT_LIMIT_MESSAGE, 1],
    ["a refused key", 401, '{"error":{"message":"Incorrect API key provided"}}', false, "failed",
      `${KEY_REFUSED_MESSAGE} The provider said: "Incorrect API key provided"`, 0],
  ])("records the usage of %s as billed", async (_name, status, body, late, outcome, error, recorded) => {
    host.on("http.request", () => ({ status, body }));
    const { result } = renderHook(() => {
      const usage = useTokenStats();
      return { usage, ...useEnhance(SETTINGS, usage.addUsage) };
    });
    const answers: EnhanceAnswer[] = [];
    await act(async () => {
      await expect(
        result.current.enhance({ text: "Hello", prompt: "Shorter.", onAnswer: (answer) => answers.push(answer), unwanted: () => late }),
      ).resolves.toBe(outcome);
    });
    expect(result.current.error).toBe(error);
    expect(result.current.usage.stats.requestCount).toBe(recorded);
    // gpt-5-nano: 1000 prompt and 500 completion tokens cost $0.00025.
    expect(result.current.usage.stats.totalCost).toBeCloseTo(recorded * 0.00025, 10);
    expect(copied).toEqual(outcome === "copied" ? ["Better."] : []);
    expect(answers.map((answer) => answer.text)).toEqual(outcome === "copied" ? ["Better."] : []);
  });

  it.each<[string, string, number | null, number | null, number | null]>([
    ["a server on this machine as free", "http://127.0.0.1:11434/v1", 5, 5, 0],
    ["a remote server at the prices given", "https://llm.example.com/v1", 1, 2, 0.002],
    ["a remote server without prices as unpriced", "https://llm.example.com/v1", 1, null, null],
  ])("records a request to %s", async (_name, baseUrl, inputPrice, outputPrice, cost) => {
    host.on("http.request", () => ({
      status: 200,
      body: '{"choices":[{"message":{"content":"Better."}}],"usage":{"prompt_tokens":1000,"completion_tokens":500}}',
    }));
    const settings: Settings = {
      ...SETTINGS,
      provider: "compatible",
      apiKey: "",
      modelName: "llama3",
      compatible: { baseUrl, inputPrice, outputPrice },
    };
    const { result } = renderHook(() => {
      const usage = useTokenStats();
      return { usage, ...useEnhance(settings, usage.addUsage) };
    });
    const answers: EnhanceAnswer[] = [];
    await act(async () => {
      await expect(
        result.current.enhance({ text: "Hello", prompt: "Shorter.", onAnswer: (answer) => answers.push(answer) }),
      ).resolves.toBe("copied");
    });
    expect(answers[0]?.recorded).toMatchObject({ provider: "compatible", model: "llama3", totalTokens: 1500, cost });
    expect(result.current.usage.stats).toMatchObject({ requestCount: 1, unpricedCount: cost === null ? 1 : 0, totalCost: cost ?? 0 });
  });

  it("stops a running request at once, in the host too, and keeps nothing of its late answer", async () => {
    let answer: (response: { status: number; body: string }) => void = () => undefined;
    host.on("http.request", () => new Promise((resolve) => (answer = resolve)));
    host.on("http.cancel", () => true);
    const { result } = renderHook(() => {
      const usage = useTokenStats();
      return { usage, ...useEnhance(SETTINGS, usage.addUsage) };
    });
    const answers: EnhanceAnswer[] = [];
    let outcome: Promise<EnhanceOutcome> = Promise.resolve("failed");
    act(() => {
      outcome = result.current.enhance({ text: "Hello", prompt: "Shorter.", onAnswer: (a) => answers.push(a) });
    });
    await vi.waitFor(() => expect(host.callsOf("http.request")).toHaveLength(1));
    expect(result.current.loading).toBe(true);

    act(() => result.current.cancel());
    expect(result.current.loading).toBe(false);
    const [request] = host.callsOf("http.request");
    expect(host.callsOf("http.cancel").map((call) => call.args)).toEqual([{ id: request!.args.id }]);
    expect(request!.args.id).toEqual(expect.any(String));

    // The host's answer arrives anyway: too late to count.
    await act(async () => {
      answer({ status: 200, body: '{"choices":[{"message":{"content":"Better."}}],"usage":{"prompt_tokens":1000,"completion_tokens":500}}' });
      await expect(outcome).resolves.toBe("cancelled");
    });
    expect(result.current.error).toBeNull();
    expect(result.current.usage.stats.requestCount).toBe(0);
    expect(copied).toEqual([]);
    expect(answers).toEqual([]);
  });

  it("shows a streamed answer as it grows, then copies and records it once, when it is complete", async () => {
    let answer: (response: { status: number; body: string }) => void = () => undefined;
    host.on("http.request", () => new Promise((resolve) => (answer = resolve)));
    const { result } = renderHook(() => {
      const usage = useTokenStats();
      return { usage, ...useEnhance({ ...SETTINGS, streamAnswers: true }, usage.addUsage) };
    });
    const answers: EnhanceAnswer[] = [];
    let outcome: Promise<EnhanceOutcome> = Promise.resolve("failed");
    act(() => {
      outcome = result.current.enhance({ text: "Hello", prompt: "Shorter.", onAnswer: (a) => answers.push(a) });
    });
    await vi.waitFor(() => expect(host.callsOf("http.request")).toHaveLength(1));
    const { id } = host.callsOf("http.request")[0]!.args;
    const pieces = [
      'data: {"choices":[{"delta":{"content":"Bet"}}]}\n\n',
      'data: {"choices":[{"delta":{"content":"ter."},"finish_reason":"stop"}]}\n\n',
      'data: {"choices":[],"usage":{"prompt_tokens":1000,"completion_tokens":500}}\n\ndata: [DONE]\n\n',
    ];
    const shown: string[] = [];
    for (const chunk of pieces) {
      act(() => host.emit({ type: "http.chunk", payload: { id, chunk } }));
      shown.push(result.current.partial);
      // Nothing is copied or recorded while the answer grows.
      expect(copied).toEqual([]);
      expect(result.current.usage.stats.requestCount).toBe(0);
    }
    expect(shown).toEqual(["Bet", "Better.", "Better."]);

    await act(async () => {
      answer({ status: 200, body: pieces.join("") });
      await expect(outcome).resolves.toBe("copied");
    });
    expect(result.current.partial).toBe("");
    expect(copied).toEqual(["Better."]);
    expect(answers.map((a) => a.text)).toEqual(["Better."]);
    expect(result.current.usage.stats.requestCount).toBe(1);
  });

  it("records and copies nothing of a streamed answer that was cut off", async () => {
    host.on("http.request", () => ({ status: 200, body: 'data: {"choices":[{"delta":{"content":"Bet"}}]}\n\n' }));
    const { result } = renderHook(() => {
      const usage = useTokenStats();
      return { usage, ...useEnhance({ ...SETTINGS, streamAnswers: true }, usage.addUsage) };
    });
    await act(async () => {
      await expect(result.current.enhance({ text: "Hello", prompt: "Shorter.", onAnswer: () => undefined })).resolves.toBe("failed");
    });
    expect(result.current.error).toBe(CUT_OFF_MESSAGE);
    expect(result.current.partial).toBe("");
    expect(copied).toEqual([]);
    expect(result.current.usage.stats.requestCount).toBe(0);
  });
});
