import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import {
  NO_CHOICES_MESSAGE,
  SYSTEM_INSTRUCTION,
  buildProviderRequest,
  readProviderResponse,
  useEnhancementApi,
  type ProviderResult,
} from "./provider";
import { effectiveModel, type Settings } from "../settings";

afterEach(cleanup);

const SYSTEM_JSON = JSON.stringify(SYSTEM_INSTRUCTION);

function settingsOf(changes: Partial<Settings>): Settings {
  return { provider: "openai", apiKey: "sk-1", modelName: "", customOptions: [], ...changes };
}

function jsonError(body: string): string {
  try {
    JSON.parse(body);
  } catch (failure) {
    return (failure as Error).message;
  }
  throw new Error("body is JSON");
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

  it("refuses a key with a line break instead of splitting the header", () => {
    expect(() => buildProviderRequest(settingsOf({ apiKey: "sk-1\r\nX-Evil: 1" }), "t", "p")).toThrow(
      "API key contains invalid characters",
    );
  });
});

describe("readProviderResponse", () => {
  const huge = "word ".repeat(1_000_000);

  it.each<[string, string, number, string, ProviderResult]>([
    ["OpenAI text and usage", "openai", 200,
      '{"choices":[{"message":{"content":"Hello."}}],"usage":{"prompt_tokens":12,"completion_tokens":3,"total_tokens":15}}',
      { text: "Hello.", usage: { promptTokens: 12, completionTokens: 3, totalTokens: 15 } }],
    ["OpenAI without usage", "openai", 200, '{"choices":[{"message":{"content":"a\\nb"}}]}', { text: "a\nb" }],
    ["OpenAI usage lacking completion tokens", "openai", 201,
      '{"choices":[{"message":{"content":"x"}}],"usage":{"prompt_tokens":5,"total_tokens":"9"}}',
      { text: "x", usage: { promptTokens: 5, completionTokens: 0, totalTokens: 0 } }],
    ["OpenAI with empty choices", "openai", 200, '{"choices":[]}', { text: "" }],
    ["OpenAI with a null message", "openai", 200, '{"choices":[{"message":null}]}', { text: "" }],
    ["OpenAI with non-text content", "openai", 200, '{"choices":[{"message":{"content":[1,2]}}]}', { text: "" }],
    ["OpenAI with a huge answer", "openai", 200, JSON.stringify({ choices: [{ message: { content: huge } }] }), { text: huge }],
    ["Gemini text and usage", "gemini", 200,
      '{"candidates":[{"content":{"parts":[{"text":"Hola."}]}}],"usageMetadata":{"promptTokenCount":7,"candidatesTokenCount":2,"totalTokenCount":11}}',
      { text: "Hola.", usage: { promptTokens: 7, completionTokens: 2, totalTokens: 11 } }],
    ["Gemini with no candidates", "gemini", 200, '{"usageMetadata":{}}',
      { text: "", usage: { promptTokens: 0, completionTokens: 0, totalTokens: 0 } }],
    ["Gemini with parts of the wrong type", "gemini", 200, '{"candidates":[{"content":{"parts":"text"}}]}', { text: "" }],
    ["Gemini answering JSON null", "gemini", 200, "null", { text: "" }],
  ])("reads %s", (_name, provider, status, body, expected) => {
    expect(readProviderResponse(provider, { status, body })).toEqual(expected);
  });

  it.each([
    ["OpenAI 401 with a message", "openai", 401, '{"error":{"message":"Incorrect API key provided: sk-1***"}}', "Incorrect API key provided: sk-1***"],
    ["OpenAI error without a message", "openai", 429, '{"error":{"message":""}}', "OpenAI API error"],
    ["OpenAI error with a non-text message", "openai", 500, '{"error":{"message":42}}', "OpenAI API error"],
    ["OpenAI error body that is an array", "openai", 500, "[]", "OpenAI API error"],
    ["Gemini 400 with a message", "gemini", 400, '{"error":{"code":400,"message":"API key not valid."}}', "API key not valid."],
    ["Gemini error without an error object", "gemini", 503, '{"status":"UNAVAILABLE"}', "Gemini API error"],
    ["OpenAI success without choices", "openai", 200, '{"id":"x"}', NO_CHOICES_MESSAGE],
    ["OpenAI success with null", "openai", 200, "null", NO_CHOICES_MESSAGE],
    ["a 500 that is not JSON", "openai", 500, "<html>Bad Gateway</html>", jsonError("<html>Bad Gateway</html>")],
    ["a success that is not JSON", "gemini", 200, "", jsonError("")],
  ])("fails for %s", (_name, provider, status, body, message) => {
    expect(() => readProviderResponse(provider, { status, body })).toThrow(message);
    try {
      readProviderResponse(provider, { status, body });
    } catch (failure) {
      expect((failure as Error).message).toBe(message);
    }
  });

  it("names the choices failure plainly", () => {
    expect(NO_CHOICES_MESSAGE).toBe("OpenAI API returned no choices");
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
    await act(() => expect(result.current.callAPI("t", "p")).rejects.toThrow("boom"));
    rerender(settingsOf({ apiKey: "" }));
    await act(() =>
      expect(result.current.callAPI("t", "p")).rejects.toThrow("API key is required. Please configure it in settings."),
    );
    expect(host.callsOf("http.request")).toHaveLength(1);
    expect(result.current.error).toBe("boom");
    expect(result.current.loading).toBe(false);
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

  it.each([
    ["the HTTP client's message", () => {
      throw new Error("Could not connect to server");
    }, "Could not connect to server"],
    ["the provider's message", () => ({ status: 401, body: '{"error":{"message":"Invalid key"}}' }), "Invalid key"],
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
