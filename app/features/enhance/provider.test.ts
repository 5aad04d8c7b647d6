import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import {
  BLOCKED_MESSAGE,
  CUT_OFF_MESSAGE,
  EMPTY_ANSWER_MESSAGE,
  KEY_REFUSED_MESSAGE,
  NO_MODEL_MESSAGE,
  NO_SERVER_MESSAGE,
  NO_TEXT_MESSAGE,
  OUTPUT_LIMIT_MESSAGE,
  OUT_OF_TOKENS_MESSAGE,
  ProviderError,
  RATE_LIMITED_MESSAGE,
  REJECTED_MESSAGE,
  SYSTEM_INSTRUCTION,
  TOO_LONG_MESSAGE,
  UNAVAILABLE_MESSAGE,
  UNREADABLE_ANSWER_MESSAGE,
  buildProviderRequest,
  readProviderResponse,
  serverStatusMessage,
  useEnhancementApi,
  type ProviderResult,
  type TokenUsage,
} from "./provider";
import { effectiveModel, noCompatibleServer, type Settings } from "../settings";

afterEach(cleanup);

const SYSTEM_JSON = JSON.stringify(SYSTEM_INSTRUCTION);

function settingsOf(changes: Partial<Settings>): Settings {
  return {
    provider: "openai",
    apiKey: "sk-1",
    modelName: "",
    customOptions: [],
    compatible: noCompatibleServer(),
    streamAnswers: false,
    pasteInPlace: false,
    actionShortcuts: {},
    ...changes,
  };
}

describe("effectiveModel", () => {
  it.each([
    ["openai", "", "gpt-5-nano"],
    ["gemini", "", "gemini-2.5-flash"],
    ["OpenAI", "", "gemini-2.5-flash"],
    ["openai", "gpt-4o", "gpt-4o"],
  ])("%s with model %j serves %s", (provider, model, expected) => {
    expect(effectiveModel(provider, model)).toBe(expected);
  });
});

describe("buildProviderRequest", () => {
  it("builds the OpenAI request byte for byte, the key only in its header", () => {
    const request = buildProviderRequest(settingsOf({ apiKey: " sk key " }), "  Hi\nthere ", "Fix grammar and spelling.");
    expect(request).toEqual({
      method: "POST",
      url: "https://api.openai.com/v1/chat/completions",
      headers: { "Content-Type": "application/json", Authorization: "Bearer  sk key " },
      body: `{"model":"gpt-5-nano","messages":[{"role":"system","content":${SYSTEM_JSON}},{"role":"user","content":"Fix grammar and spelling.\\n\\n  Hi\\nthere "}]}`,
    });
    expect(Object.keys(request.headers)).toEqual(["Content-Type", "Authorization"]);
    expect(request.body).not.toContain("sk key");
  });

  it("builds the Gemini request byte for byte, the key only in its query", () => {
    const request = buildProviderRequest(settingsOf({ provider: "gemini", apiKey: "AIza-key" }), "Text", "Make polite.");
    expect(request).toEqual({
      method: "POST",
      url: "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent?key=AIza-key",
      headers: { "Content-Type": "application/json" },
      body: `{"systemInstruction":{"parts":[{"text":${SYSTEM_JSON}}]},"contents":[{"parts":[{"text":"Make polite.\\n\\nText"}]}]}`,
    });
  });

  it("asks each provider to stream when told to, and nothing else changes", () => {
    const openai = buildProviderRequest(settingsOf({}), "Hi", "Shorter.", true);
    const plain = buildProviderRequest(settingsOf({}), "Hi", "Shorter.");
    expect(JSON.parse(openai.body)).toEqual({
      ...JSON.parse(plain.body),
      stream: true,
      stream_options: { include_usage: true },
    });
    expect({ ...openai, body: "" }).toEqual({ ...plain, body: "" });
    const server = { baseUrl: "http://localhost:8080/v1", inputPrice: null, outputPrice: null };
    const compatible = buildProviderRequest(settingsOf({ provider: "compatible", modelName: "llama3", compatible: server }), "Hi", "p", true);
    expect(JSON.parse(compatible.body)).toMatchObject({ stream: true, stream_options: { include_usage: true } });

    const gemini = buildProviderRequest(settingsOf({ provider: "gemini", apiKey: "AIza-key" }), "Text", "Make polite.", true);
    expect(gemini.url).toBe(
      "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:streamGenerateContent?alt=sse&key=AIza-key",
    );
    expect(gemini.body).toBe(buildProviderRequest(settingsOf({ provider: "gemini", apiKey: "AIza-key" }), "Text", "Make polite.").body);
  });

  it("encodes the model and key where they enter the Gemini address", () => {
    const request = buildProviderRequest(
      settingsOf({ provider: "Gemini", modelName: "../tuned/x?alt=sse#frag", apiKey: "k&alt=media#x y" }),
      "t",
      "p",
    );
    expect(request.url).toBe(
      "https://generativelanguage.googleapis.com/v1beta/models/..%2Ftuned%2Fx%3Falt%3Dsse%23frag:generateContent?key=k%26alt%3Dmedia%23x%20y",
    );
    const url = new URL(request.url);
    expect(url.pathname).toBe("/v1beta/models/..%2Ftuned%2Fx%3Falt%3Dsse%23frag:generateContent");
    expect([...url.searchParams]).toEqual([["key", "k&alt=media#x y"]]);
    expect(url.hash).toBe("");
  });

  it("sends a text of several megabytes unchanged", () => {
    const text = "Ünïcødé 😀 \"quoted\"\n".repeat(250_000);
    const request = buildProviderRequest(settingsOf({}), text, "Shorten, keep key points.");
    expect(JSON.parse(request.body).messages[1].content).toBe(`Shorten, keep key points.\n\n${text}`);
  });

  it("sends OpenAI's body to the connected server, with the key only when one is set", () => {
    const server = { baseUrl: "http://127.0.0.1:11434/v1", inputPrice: null, outputPrice: null };
    const keyed = buildProviderRequest(
      settingsOf({ provider: "compatible", apiKey: "sk-local", modelName: "qwen3:8b", compatible: server }),
      " Hi ",
      "Fix grammar.",
    );
    expect(keyed).toEqual({
      method: "POST",
      url: "http://127.0.0.1:11434/v1/chat/completions",
      headers: { "Content-Type": "application/json", Authorization: "Bearer sk-local" },
      body: `{"model":"qwen3:8b","messages":[{"role":"system","content":${SYSTEM_JSON}},{"role":"user","content":"Fix grammar.\\n\\n Hi "}]}`,
    });
    const keyless = buildProviderRequest(
      settingsOf({ provider: "compatible", apiKey: "", modelName: "qwen3:8b", compatible: server }),
      " Hi ",
      "Fix grammar.",
    );
    expect(keyless.headers).toEqual({ "Content-Type": "application/json" });
    expect(keyless.body).toBe(keyed.body);
  });

  it.each([
    ["no server", "", "llama3", NO_SERVER_MESSAGE],
    ["no model, with no default to fall back on", "https://llm.example.com/v1", "", NO_MODEL_MESSAGE],
    ["a model of spaces", "https://llm.example.com/v1", "  ", NO_MODEL_MESSAGE],
  ])("refuses a compatible request with %s", (_name, baseUrl, modelName, message) => {
    const settings = settingsOf({
      provider: "compatible",
      modelName,
      compatible: { baseUrl, inputPrice: null, outputPrice: null },
    });
    expect(() => buildProviderRequest(settings, "t", "p")).toThrow(message);
  });

  it("refuses a key with a line break instead of splitting the header", () => {
    expect(() => buildProviderRequest(settingsOf({ apiKey: "sk-1\r\nX-Evil: 1" }), "t", "p")).toThrow(
      "API key contains invalid characters",
    );
  });
});

describe("readProviderResponse", () => {
  const huge = "word ".repeat(1_000_000);
  const said = (message: string, detail: string) => `${message} The provider said: "${detail}"`;
  const openAi = (message: unknown, extra: object = {}) =>
    JSON.stringify({ choices: [{ index: 0, message: { role: "assistant", content: message }, finish_reason: "stop" }], ...extra });
  const gemini = (parts: unknown, extra: object = {}) =>
    JSON.stringify({ candidates: [{ content: { role: "model", parts }, finishReason: "STOP" }], ...extra });
  const badGateway =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
  const geminiQuota =
    "You exceeded your current quota, please check your plan and billing details. For more information on this error, head to: https://ai.google.dev/gemini-api/docs/rate-limits. To monitor your current usage, head to: https://ai.dev/usage?tab=rate-limit.";

  type Failure = { failure: string; usage?: TokenUsage };

  function outcome(provider: string, status: number, body: string): ProviderResult | Failure {
    try {
      return readProviderResponse(provider, { status, body });
    } catch (failure) {
      expect(failure).toBeInstanceOf(ProviderError);
      const { message, usage } = failure as ProviderError;
      return { failure: message, ...(usage ? { usage } : {}) };
    }
  }

  it.each<[string, string, number, string, ProviderResult | Failure]>([
    ["OpenAI text with reasoning tokens already inside the completion", "openai", 200,
      openAi("Hello.", { usage: { prompt_tokens: 12, completion_tokens: 203, total_tokens: 215, completion_tokens_details: { reasoning_tokens: 192 } } }),
      { text: "Hello.", usage: { promptTokens: 12, completionTokens: 203, totalTokens: 215 } }],
    ["OpenAI without usage", "openai", 200, openAi("a\nb "), { text: "a\nb " }],
    ["OpenAI usage lacking completion and with a total of the wrong type", "openai", 201,
      openAi("x", { usage: { prompt_tokens: 5, total_tokens: "9" } }),
      { text: "x", usage: { promptTokens: 5, completionTokens: 0, totalTokens: 5 } }],
    ["OpenAI with a huge answer", "openai", 200, openAi(huge), { text: huge }],
    ["Gemini thinking billed as completion", "gemini", 200,
      gemini([{ text: "Hola." }], { usageMetadata: { promptTokenCount: 7, candidatesTokenCount: 2, thoughtsTokenCount: 40, totalTokenCount: 49 } }),
      { text: "Hola.", usage: { promptTokens: 7, completionTokens: 42, totalTokens: 49 } }],
    ["Gemini usage without candidate tokens or total", "gemini", 200,
      gemini([{ text: "Hi" }], { usageMetadata: { promptTokenCount: 5, thoughtsTokenCount: 3 } }),
      { text: "Hi", usage: { promptTokens: 5, completionTokens: 3, totalTokens: 8 } }],
    ["Gemini answer in several parts after a thought summary", "gemini", 200,
      gemini([{ text: "Plan the reply.", thought: true }, { text: "First half, " }, { text: "second half." }]),
      { text: "First half, second half." }],
    ["a leading reasoning block", "openai", 200, openAi(" \n<think>\nThe user wants <b>bold</b>.\n</think>\n\n Better text.\n"),
      { text: "Better text.\n" }],
    ["a reasoning tag later in the text", "openai", 200, openAi("Keep <think>this</think> as written."),
      { text: "Keep <think>this</think> as written." }],

    ["OpenAI refusing the key", "openai", 401,
      '{"error":{"message":"Incorrect API key provided: sk-1***.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}}',
      { failure: said(KEY_REFUSED_MESSAGE, "Incorrect API key provided: sk-1***.") }],
    ["Gemini refusing the key with 400", "gemini", 400,
      '{"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"API_KEY_INVALID","domain":"googleapis.com"}]}}',
      { failure: said(KEY_REFUSED_MESSAGE, "API key not valid. Please pass a valid API key.") }],
    ["a 403 that is not JSON", "gemini", 403, "Forbidden", { failure: KEY_REFUSED_MESSAGE }],
    ["OpenAI out of quota", "openai", 429,
      '{"error":{"message":"You exceeded your current quota, please check your plan and billing details.","type":"insufficient_quota","param":null,"code":"insufficient_quota"}}',
      { failure: said(RATE_LIMITED_MESSAGE, "You exceeded your current quota, please check your plan and billing details.") }],
    ["Gemini out of quota with a message too long to show, wrapped in an array", "gemini", 429,
      JSON.stringify([{ error: { code: 429, message: geminiQuota, status: "RESOURCE_EXHAUSTED" } }]),
      { failure: RATE_LIMITED_MESSAGE }],
    ["Gemini overloaded", "gemini", 503,
      '{"error":{"code":503,"message":"The model is overloaded.\\n Please try again later.","status":"UNAVAILABLE"}}',
      { failure: said(UNAVAILABLE_MESSAGE, "The model is overloaded. Please try again later.") }],
    ["a proxy's 502 page", "openai", 502, badGateway, { failure: UNAVAILABLE_MESSAGE }],
    ["a 500 whose message is markup", "openai", 500, '{"error":{"message":"<html><body>oops</body></html>"}}', { failure: UNAVAILABLE_MESSAGE }],
    ["a 500 whose message is not text", "openai", 500, '{"error":{"message":42}}', { failure: UNAVAILABLE_MESSAGE }],
    ["an empty 500", "gemini", 500, "", { failure: UNAVAILABLE_MESSAGE }],
    ["a compatible server's error as a plain string", "openai", 404, '{"error":"model not found"}',
      { failure: said(REJECTED_MESSAGE, "model not found") }],
    ["a compatible server's detail", "openai", 422, '{"detail":"Model llama-9 is not loaded"}',
      { failure: said(REJECTED_MESSAGE, "Model llama-9 is not loaded") }],
    ["a compatible server's message", "openai", 400, '{"message":"Context length exceeded"}',
      { failure: said(REJECTED_MESSAGE, "Context length exceeded") }],
    ["a compatible server's failure under a success status", "openai", 200, '{"error":{"message":"upstream timed out","code":504}}',
      { failure: said(UNAVAILABLE_MESSAGE, "upstream timed out") }],
    ["an empty success", "gemini", 200, " \n", { failure: EMPTY_ANSWER_MESSAGE }],
    ["a success that is not JSON", "openai", 200, "<!doctype html><title>Sign in to the network</title>", { failure: UNREADABLE_ANSWER_MESSAGE }],

    ["a compatible server's answer, read as OpenAI's", "compatible", 200,
      openAi("<think>\nShort is better.\n</think>\nBetter.", { usage: { prompt_tokens: 20, completion_tokens: 9, total_tokens: 29 } }),
      { text: "Better.", usage: { promptTokens: 20, completionTokens: 9, totalTokens: 29 } }],
    ["a compatible server's empty answer", "compatible", 200, openAi(""), { failure: NO_TEXT_MESSAGE }],
    ["a compatible server's empty body", "compatible", 200, "", { failure: EMPTY_ANSWER_MESSAGE }],
    ["a compatible server's empty error", "compatible", 500, "", { failure: serverStatusMessage(500) }],
    ["a compatible server's OpenAI-style error", "compatible", 401, '{"error":{"message":"Invalid token","type":"auth"}}',
      { failure: `${serverStatusMessage(401)} The server said: "Invalid token"` }],
    ["Ollama's plain error", "compatible", 404, '{"error":"model \\"llama9\\" not found, try pulling it first"}',
      { failure: `${serverStatusMessage(404)} The server said: "model "llama9" not found, try pulling it first"` }],
    ["a compatible server's detail", "compatible", 422, '{"detail":"Model is not loaded"}',
      { failure: `${serverStatusMessage(422)} The server said: "Model is not loaded"` }],
    ["a proxy's 502 page before a compatible server", "compatible", 502, badGateway,
      { failure: "The server answered with status 502. Check that the server is running and the model is loaded, then try again." }],
    ["a compatible server's failure under a success status", "compatible", 200, '{"error":{"message":"out of memory","code":500}}',
      { failure: `${serverStatusMessage(500)} The server said: "out of memory"` }],

    ["OpenAI with empty choices, billed all the same", "openai", 200, '{"choices":[],"usage":{"prompt_tokens":3}}',
      { failure: NO_TEXT_MESSAGE, usage: { promptTokens: 3, completionTokens: 0, totalTokens: 3 } }],
    ["OpenAI without choices", "openai", 200, '{"id":"x"}', { failure: NO_TEXT_MESSAGE }],
    ["OpenAI with a null message", "openai", 200, '{"choices":[{"message":null}]}', { failure: NO_TEXT_MESSAGE }],
    ["OpenAI with non-text content", "openai", 200, '{"choices":[{"message":{"content":[1,2]}}]}', { failure: NO_TEXT_MESSAGE }],
    ["Gemini with no candidates", "gemini", 200, '{"usageMetadata":{"promptTokenCount":4}}',
      { failure: NO_TEXT_MESSAGE, usage: { promptTokens: 4, completionTokens: 0, totalTokens: 4 } }],
    ["Gemini with parts of the wrong type", "gemini", 200, '{"candidates":[{"content":{"parts":"text"}}]}', { failure: NO_TEXT_MESSAGE }],
    ["Gemini answering JSON null", "gemini", 200, "null", { failure: NO_TEXT_MESSAGE }],
    ["only a reasoning block", "openai", 200, openAi("<think>Nothing to change.</think>\n"), { failure: NO_TEXT_MESSAGE }],
    ["reasoning that never ended", "openai", 200, openAi("\n<think>First, the tone. Then"), { failure: OUT_OF_TOKENS_MESSAGE }],
    ["OpenAI spending every output token on reasoning", "openai", 200,
      '{"choices":[{"message":{"role":"assistant","content":""},"finish_reason":"length"}],"usage":{"prompt_tokens":30,"completion_tokens":2000,"total_tokens":2030,"completion_tokens_details":{"reasoning_tokens":2000}}}',
      { failure: OUT_OF_TOKENS_MESSAGE, usage: { promptTokens: 30, completionTokens: 2000, totalTokens: 2030 } }],
    ["OpenAI stopping at the token limit in the middle of the text, billed all the same", "openai", 200,
      '{"choices":[{"message":{"content":"Their going to the"},"finish_reason":"length"}],"usage":{"prompt_tokens":30,"completion_tokens":4,"total_tokens":34}}',
      { failure: OUTPUT_LIMIT_MESSAGE, usage: { promptTokens: 30, completionTokens: 4, totalTokens: 34 } }],
    ["Gemini stopping at the token limit in the middle of the text, billed all the same", "gemini", 200,
      '{"candidates":[{"content":{"parts":[{"text":"Their going to the"}]},"finishReason":"MAX_TOKENS"}],"usageMetadata":{"promptTokenCount":30,"candidatesTokenCount":4,"totalTokenCount":34}}',
      { failure: OUTPUT_LIMIT_MESSAGE, usage: { promptTokens: 30, completionTokens: 4, totalTokens: 34 } }],
    ["a reasoning model stopping at the token limit after its reasoning", "compatible", 200,
      '{"choices":[{"message":{"content":"<think>Fix the verb.</think>They are"},"finish_reason":"length"}]}',
      { failure: OUTPUT_LIMIT_MESSAGE }],
    ["Gemini stopping at the token limit with no text", "gemini", 200,
      '{"candidates":[{"content":{"role":"model"},"finishReason":"MAX_TOKENS"}]}', { failure: OUT_OF_TOKENS_MESSAGE }],
    ["Gemini blocking the prompt", "gemini", 200,
      '{"promptFeedback":{"blockReason":"SAFETY","safetyRatings":[{"category":"HARM_CATEGORY_HARASSMENT","probability":"HIGH"}]}}',
      { failure: BLOCKED_MESSAGE }],
    ["Gemini stopping the answer for safety", "gemini", 200,
      '{"candidates":[{"content":{"parts":[{"text":"Half an"}]},"finishReason":"SAFETY"}]}', { failure: BLOCKED_MESSAGE }],
    ["OpenAI filtering the answer", "openai", 200,
      '{"choices":[{"message":{"content":null},"finish_reason":"content_filter"}]}', { failure: BLOCKED_MESSAGE }],
  ])("%s", (_name, provider, status, body, expected) => {
    expect(outcome(provider, status, body)).toEqual(expected);
  });
});

describe("useEnhancementApi", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
  });
  afterEach(() => host.uninstall());

  it("refuses at once without a key, leaving loading and error as they were", async () => {
    host.on("http.request", () => ({ status: 500, body: '{"error":{"message":"boom"}}' }));
    const { result, rerender } = renderHook((settings: Settings) => useEnhancementApi(settings), {
      initialProps: settingsOf({}),
    });
    const failure = `${UNAVAILABLE_MESSAGE} The provider said: "boom"`;
    await act(() => expect(result.current.callAPI("t", "p")).rejects.toThrow(failure));
    rerender(settingsOf({ apiKey: "" }));
    await act(() =>
      expect(result.current.callAPI("t", "p")).rejects.toThrow("API key is required. Please configure it in settings."),
    );
    expect(host.callsOf("http.request")).toHaveLength(1);
    expect(result.current.error).toBe(failure);
    expect(result.current.loading).toBe(false);
  });

  it("sends to a keyless server, and refuses without a server with a message that stays", async () => {
    host.on("http.request", () => ({ status: 200, body: '{"choices":[{"message":{"content":"Done"}}]}' }));
    const server = { baseUrl: "http://localhost:8080/v1", inputPrice: null, outputPrice: null };
    const { result, rerender } = renderHook((settings: Settings) => useEnhancementApi(settings), {
      initialProps: settingsOf({ provider: "compatible", apiKey: "", modelName: "llama3", compatible: server }),
    });
    await act(() => expect(result.current.callAPI("t", "p")).resolves.toEqual({ text: "Done" }));
    const [sent] = host.callsOf("http.request");
    expect(sent!.args.url).toBe("http://localhost:8080/v1/chat/completions");
    expect(sent!.args.headers).not.toHaveProperty("Authorization");

    rerender(settingsOf({ provider: "compatible", apiKey: "", modelName: "llama3" }));
    await act(() => expect(result.current.callAPI("t", "p")).rejects.toThrow(NO_SERVER_MESSAGE));
    expect(result.current.error).toBe(NO_SERVER_MESSAGE);
    expect(result.current.loading).toBe(false);
    expect(host.callsOf("http.request")).toHaveLength(1);
  });

  it("sends one request with the latest settings, loading while it runs", async () => {
    let answer!: (value: unknown) => void;
    host.on("http.request", () => new Promise((resolve) => (answer = resolve)));
    const { result, rerender } = renderHook((settings: Settings) => useEnhancementApi(settings), {
      initialProps: settingsOf({ provider: "openai" }),
    });
    const { callAPI } = result.current;
    rerender(settingsOf({ provider: "gemini", apiKey: "AIza" }));
    let call!: Promise<ProviderResult>;
    act(() => {
      call = callAPI("Text", "Make polite.");
    });
    await waitFor(() => expect(host.callsOf("http.request")).toHaveLength(1));
    expect(result.current.loading).toBe(true);
    expect(host.callsOf("http.request")[0]!.args.url).toContain("gemini-2.5-flash:generateContent?key=AIza");
    answer({ status: 200, body: '{"candidates":[{"content":{"parts":[{"text":"Done"}]}}]}' });
    await act(async () => {
      await expect(call).resolves.toEqual({ text: "Done" });
    });
    expect(result.current.loading).toBe(false);
    expect(result.current.error).toBeNull();
  });

  it("with streaming on, shows the answer as its pieces arrive and settles on the whole body", async () => {
    const pieces = [
      'data: {"choices":[{"delta":{"content":"Hel"}}]}\n\nda',
      'ta: {"choices":[{"delta":{"content":"lo."}}]}\n\n',
      'data: {"choices":[{"delta":{},"finish_reason":"stop"}]}\n\ndata: {"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":2}}\n\ndata: [DONE]\n\n',
    ];
    let answer!: (value: unknown) => void;
    host.on("http.request", () => new Promise((resolve) => (answer = resolve)));
    const { result } = renderHook(() => useEnhancementApi(settingsOf({ streamAnswers: true })));
    const seen: string[] = [];
    let call!: Promise<ProviderResult>;
    act(() => {
      call = result.current.callAPI("Hello", "Fix.", undefined, (soFar) => seen.push(soFar));
    });
    await waitFor(() => expect(host.callsOf("http.request")).toHaveLength(1));
    const { id, stream } = host.callsOf("http.request")[0]!.args;
    expect(stream).toBe(true);
    for (const chunk of pieces) host.emit({ type: "http.chunk", payload: { id, chunk } });
    // Another request's pieces are not this one's.
    host.emit({ type: "http.chunk", payload: { id: "other", chunk: 'data: {"choices":[{"delta":{"content":"X"}}]}\n\n' } });
    expect(seen).toEqual(["Hel", "Hello."]);
    answer({ status: 200, body: pieces.join("") });
    await act(async () => {
      await expect(call).resolves.toEqual({ text: "Hello.", usage: { promptTokens: 3, completionTokens: 2, totalTokens: 5 } });
    });
    // Pieces after the answer go nowhere.
    host.emit({ type: "http.chunk", payload: { id, chunk: 'data: {"choices":[{"delta":{"content":"late"}}]}\n\n' } });
    expect(seen).toEqual(["Hel", "Hello."]);
  });

  it("stops a streamed answer that grows past a million characters, in the host too, and says so", async () => {
    let answer!: (value: unknown) => void;
    host.on("http.request", () => new Promise((resolve) => (answer = resolve)));
    host.on("http.cancel", () => {
      answer(Promise.reject(new Error("The request was cancelled")));
      return true;
    });
    const { result } = renderHook(() => useEnhancementApi(settingsOf({ streamAnswers: true })));
    const shown: number[] = [];
    let call!: Promise<ProviderResult>;
    act(() => {
      call = result.current.callAPI("Hello", "Fix.", undefined, (soFar) => shown.push(soFar.length));
    });
    await waitFor(() => expect(host.callsOf("http.request")).toHaveLength(1));
    const { id } = host.callsOf("http.request")[0]!.args;
    const event = `data: ${JSON.stringify({ choices: [{ delta: { content: "x".repeat(100_000) } }] })}\n\n`;
    for (let sent = 0; sent < 12; sent += 1) host.emit({ type: "http.chunk", payload: { id, chunk: event } });
    await act(async () => {
      await expect(call).rejects.toThrow(TOO_LONG_MESSAGE);
    });
    expect(host.callsOf("http.cancel").map((cancel) => cancel.args)).toEqual([{ id }]);
    expect(shown).toEqual([100_000, 200_000, 300_000, 400_000, 500_000, 600_000, 700_000, 800_000, 900_000, 1_000_000]);
    expect(result.current.error).toBe(TOO_LONG_MESSAGE);
    expect(result.current.loading).toBe(false);
  });

  it("fails a stream cut off mid-way with one sentence and no usage", async () => {
    host.on("http.request", () => ({
      status: 200,
      body: 'data: {"candidates":[{"content":{"parts":[{"text":"Hel"}]}}],"usageMetadata":{"promptTokenCount":4}}\r\n\r\n',
    }));
    const { result } = renderHook(() => useEnhancementApi(settingsOf({ provider: "gemini", streamAnswers: true })));
    let failure: unknown;
    await act(async () => {
      failure = await result.current.callAPI("t", "p").catch((thrown: unknown) => thrown);
    });
    expect(failure).toBeInstanceOf(ProviderError);
    expect(failure).toMatchObject({ message: CUT_OFF_MESSAGE, usage: undefined });
    expect(result.current.error).toBe(CUT_OFF_MESSAGE);
    expect(host.callsOf("http.request")[0]!.args.url).toContain(":streamGenerateContent?alt=sse&key=");
  });

  it.each([
    ["the HTTP client's message", () => {
      throw new Error("Could not connect to server");
    }, "Could not connect to server"],
    ["the provider's refusal", () => ({ status: 401, body: '{"error":{"message":"Invalid key"}}' }),
      `${KEY_REFUSED_MESSAGE} The provider said: "Invalid key"`],
    ["a failure without a message", () => {
      throw new Error("");
    }, "Unknown error occurred"],
  ])("keeps %s in error and passes it on", async (_name, handler, message) => {
    host.on("http.request", handler);
    const { result } = renderHook(() => useEnhancementApi(settingsOf({})));
    await act(() => expect(result.current.callAPI("t", "p")).rejects.toThrow(message));
    expect(result.current.error).toBe(message);
    expect(result.current.loading).toBe(false);
  });
});
