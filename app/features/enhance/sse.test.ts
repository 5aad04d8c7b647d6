import { describe, expect, it } from "vitest";

import {
  CUT_OFF_MESSAGE,
  OUTPUT_LIMIT_MESSAGE,
  ProviderError,
  StreamedAnswer,
  readProviderResponse,
  type ProviderResult,
} from "./provider";
import { SseReader, sseEvents } from "./sse";

/** The body as a provider streams it: each event's data on its own `data:` line. */
const sse = (events: unknown[], lineEnd = "\n") =>
  events.map((event) => `data: ${typeof event === "string" ? event : JSON.stringify(event)}${lineEnd}${lineEnd}`).join("");

const openAiChunk = (content: string | null, finish: string | null = null) => ({
  choices: [{ index: 0, delta: content === null ? {} : { content }, finish_reason: finish }],
});
const OPENAI_USAGE = { choices: [], usage: { prompt_tokens: 12, completion_tokens: 5, total_tokens: 17 } };
const OPENAI_BODY = sse([openAiChunk("Hel"), openAiChunk("lo, wor"), openAiChunk("ld."), openAiChunk(null, "stop"), OPENAI_USAGE, "[DONE]"]);

const geminiEvent = (parts: { text: string; thought?: boolean }[], extra: Record<string, unknown> = {}) => ({
  candidates: [{ content: { role: "model", parts }, ...extra }],
  usageMetadata: { promptTokenCount: 12 },
});
const GEMINI_BODY = sse(
  [
    geminiEvent([{ text: "Weighing the tone…", thought: true }]),
    geminiEvent([{ text: "Hello, " }]),
    {
      ...geminiEvent([{ text: "world." }], { finishReason: "STOP" }),
      usageMetadata: { promptTokenCount: 12, candidatesTokenCount: 3, thoughtsTokenCount: 2, totalTokenCount: 17 },
    },
  ],
  "\r\n",
);
const USAGE = { promptTokens: 12, completionTokens: 5, totalTokens: 17 };

describe("SseReader", () => {
  it("gives each event's data once its blank line arrives, whatever the pieces", () => {
    const body = 'data: {"a":1}\r\n\r\n: a comment\nevent: note\ndata: first\ndata:second\n\nid: 7\rdata: [DONE]\r\r';
    const expected = ['{"a":1}', "first\nsecond", "[DONE]"];
    expect(sseEvents(body)).toEqual(expected);
    // Cut at every place, CRLF pairs included, the events come out the same and in order.
    for (let cut = 0; cut <= body.length; cut += 1) {
      const reader = new SseReader();
      expect([...reader.push(body.slice(0, cut)), ...reader.push(""), ...reader.push(body.slice(cut))]).toEqual(expected);
    }
    const reader = new SseReader();
    expect([...body].flatMap((char) => reader.push(char))).toEqual(expected);
  });

  it("drops an event the stream never ended", () => {
    expect(sseEvents('data: {"a":1}\n\ndata: {"b"')).toEqual(['{"a":1}']);
    expect(sseEvents('data: {"a":1}\n')).toEqual([]);
  });
});

describe("a streamed answer", () => {
  it.each<[string, string, string, ProviderResult | string]>([
    ["OpenAI, with the usage in its last chunk", "openai", OPENAI_BODY, { text: "Hello, world.", usage: USAGE }],
    ["a compatible server without usage", "compatible", sse([openAiChunk("Hi."), openAiChunk(null, "stop"), "[DONE]"]), { text: "Hi." }],
    ["a server that ends with [DONE] but no finish reason", "compatible", sse([openAiChunk("Hi."), "[DONE]"]), { text: "Hi." }],
    ["Gemini, thoughts left out, CRLF lines", "gemini", GEMINI_BODY, { text: "Hello, world.", usage: USAGE }],
    ["a reasoning model's think block", "compatible",
      sse([openAiChunk("<think>hmm"), openAiChunk("</think>\n\nShort."), openAiChunk(null, "stop")]), { text: "Short." }],
    ["OpenAI cut off mid-way", "openai", sse([openAiChunk("Hel"), openAiChunk("lo")]), CUT_OFF_MESSAGE],
    ["OpenAI cut off inside an event", "openai", `${sse([openAiChunk("Hel")])}data: {"choi`, CUT_OFF_MESSAGE],
    ["Gemini cut off before its finish reason", "gemini", sse([geminiEvent([{ text: "Hello, " }])]), CUT_OFF_MESSAGE],
    ["a stream that stopped at the output limit", "openai",
      sse([openAiChunk(""), openAiChunk(null, "length"), "[DONE]"]), "The model ran out of output tokens before it gave an answer. Try again or choose another model."],
    ["a Gemini stream blocked for safety", "gemini",
      sse([geminiEvent([{ text: "" }], { finishReason: "SAFETY" })]), "The provider blocked this text for safety reasons. Rephrase the text or try another action."],
    ["an error sent inside the stream", "openai", sse([openAiChunk("Hel"), { error: { message: "Overloaded", code: 503 } }]),
      'The provider is not available right now. Try again in a moment. The provider said: "Overloaded"'],
  ])("%s", (_name, provider, body, expected) => {
    const read = () => readProviderResponse(provider, { status: 200, body }, true);
    if (typeof expected !== "string") {
      expect(read()).toEqual(expected);
      return;
    }
    let failure: unknown;
    try {
      read();
    } catch (thrown) {
      failure = thrown;
    }
    expect(failure).toBeInstanceOf(ProviderError);
    expect((failure as ProviderError).message).toBe(expected);
    // A cut-off stream carries no usage, so nothing of it is recorded.
    if (expected === CUT_OFF_MESSAGE) expect((failure as ProviderError).usage).toBeUndefined();
  });

  it.each([
    ["OpenAI", "openai", sse([openAiChunk("Their going"), openAiChunk(" to the"), openAiChunk(null, "length"), OPENAI_USAGE, "[DONE]"])],
    ["Gemini", "gemini", sse([
      geminiEvent([{ text: "Their going" }]),
      { ...geminiEvent([{ text: " to the" }], { finishReason: "MAX_TOKENS" }),
        usageMetadata: { promptTokenCount: 12, candidatesTokenCount: 5, totalTokenCount: 17 } },
    ], "\r\n")],
  ])("fails a %s stream that stopped at the output limit mid-text, with its usage", (_name, provider, body) => {
    let failure: unknown;
    try {
      readProviderResponse(provider, { status: 200, body }, true);
    } catch (thrown) {
      failure = thrown;
    }
    expect(failure).toBeInstanceOf(ProviderError);
    expect(failure).toMatchObject({ message: OUTPUT_LIMIT_MESSAGE, usage: USAGE });
  });

  it("still reads a server that answered a streamed request with one JSON document", () => {
    const body = '{"choices":[{"message":{"content":"Plain."}}],"usage":{"prompt_tokens":1,"completion_tokens":2}}';
    expect(readProviderResponse("compatible", { status: 200, body }, true)).toEqual({
      text: "Plain.",
      usage: { promptTokens: 1, completionTokens: 2, totalTokens: 3 },
    });
  });

  it.each([
    ["a reasoning block hidden while it is written", [" <thi", "nk>weighing", " words</th", "ink>", "\n\n", "\nShort", " text."],
      ["", "", "", "", "", "Short", "Short text."]],
    ["no reasoning block", ["  <thi", "s is", " it"], ["", "  <this is", "  <this is it"]],
    ["a reasoning tag later in the text", ["Keep ", "<think>x</think>"], ["Keep ", "Keep <think>x</think>"]],
  ])("shows the text as it grows, with %s", (_name, pieces, expected) => {
    const answer = new StreamedAnswer("compatible");
    const shown = pieces.map((content) => {
      answer.add(JSON.stringify(openAiChunk(content)));
      return answer.shown;
    });
    expect(shown).toEqual(expected);
  });
});
