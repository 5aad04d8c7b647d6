import { useCallback, useLayoutEffect, useRef, useState } from "react";

import { http, type HttpRequest, type HttpResponse } from "../../lib/host";
import { messageOf } from "../../lib/messageOf";
import { COMPATIBLE_PROVIDER, effectiveModel, type Settings } from "../settings";
import { SseReader, sseEvents } from "./sse";

export const SYSTEM_INSTRUCTION =
  "Return ONLY ONE enhanced version in the SAME language as input. NEVER provide multiple options, variations, or alternatives. Output the single best result directly without bullets, numbering, quotes, explanations, or labels.";

export const OPENAI_URL = "https://api.openai.com/v1/chat/completions";
export const GEMINI_URL = "https://generativelanguage.googleapis.com/v1beta/models/";

export const MISSING_KEY_MESSAGE = "API key is required. Please configure it in settings.";
export const INVALID_KEY_MESSAGE = "API key contains invalid characters. Please check it in settings.";
export const UNKNOWN_ERROR_MESSAGE = "Unknown error occurred";
export const NO_SERVER_MESSAGE = "No server is connected. Connect your OpenAI-compatible server in Settings.";
export const NO_MODEL_MESSAGE = "No model is chosen for your server. Choose a model in Settings.";

// What a failed answer tells the user: what went wrong and what to check. The
// provider's own message is added after it when it is short plain text.
export const KEY_REFUSED_MESSAGE = "The provider refused the API key. Check the key in Settings.";
export const RATE_LIMITED_MESSAGE =
  "The provider is getting too many requests or your quota is used up. Wait a moment or check your plan.";
export const UNAVAILABLE_MESSAGE = "The provider is not available right now. Try again in a moment.";
export const REJECTED_MESSAGE = "The provider rejected the request. Check the model name in Settings.";
export const EMPTY_ANSWER_MESSAGE = "The provider sent an empty answer. Try again in a moment.";
export const UNREADABLE_ANSWER_MESSAGE =
  "The provider sent an answer Parlevo cannot read. Try again, and check your network or proxy if it persists.";
export const NO_TEXT_MESSAGE = "The provider returned no text. Try again or choose another model.";
export const OUT_OF_TOKENS_MESSAGE =
  "The model ran out of output tokens before it gave an answer. Try again or choose another model.";
export const OUTPUT_LIMIT_MESSAGE =
  "The answer was cut off before it ended: the model reached its output limit, so nothing was copied. Try a shorter text or choose another model.";
export const BLOCKED_MESSAGE = "The provider blocked this text for safety reasons. Rephrase the text or try another action.";
export const CUT_OFF_MESSAGE =
  "The answer stopped before it was complete, so nothing was copied. Try again, and check your network if it keeps happening.";

/** Far more than any rewrite: a streamed answer that grows past it is stopped (characters, reasoning included). */
export const STREAMED_TEXT_LIMIT = 1 << 20;
export const TOO_LONG_MESSAGE =
  "The answer grew past a million characters, far more than a rewrite, so it was stopped and nothing was copied. Try a shorter text or choose another model.";

/**
 * What an error status from the user's own server tells them. Such servers
 * often give no words of their own, so the status is named.
 */
export function serverStatusMessage(status: number): string {
  const check =
    status === 401 || status === 403
      ? "Check the API key in Settings."
      : status === 404
        ? "Check the server address and the model name in Settings."
        : status === 429
          ? "The server is busy; wait a moment and try again."
          : status >= 500
            ? "Check that the server is running and the model is loaded, then try again."
            : "Check the model name in Settings.";
  return `The server answered with status ${status}. ${check}`;
}

/** @deprecated the same failure as {@link NO_TEXT_MESSAGE}, for both providers */
export const NO_CHOICES_MESSAGE = NO_TEXT_MESSAGE;

export interface TokenUsage {
  promptTokens: number;
  completionTokens: number;
  totalTokens: number;
}

export interface ProviderResult {
  text: string;
  usage?: TokenUsage;
}

/** A failed answer; carries the usage when the provider billed the request all the same. */
/** A request the user stopped: nothing of its answer is shown, copied or recorded. */
export class CancelledError extends Error {
  constructor() {
    super("The request was cancelled");
    this.name = "CancelledError";
  }
}

let requestsSent = 0;
const nextRequestId = () => `enhance-${Date.now().toString(36)}-${++requestsSent}`;

export class ProviderError extends Error {
  override readonly name = "ProviderError";
  constructor(
    message: string,
    readonly usage?: TokenUsage,
  ) {
    super(message);
  }
}

/**
 * The request for one call; the key travels only in the Authorization header or Gemini's query.
 * With `stream` the provider is asked to send the answer as server-sent events while it writes.
 */
export function buildProviderRequest(
  settings: Pick<Settings, "provider" | "apiKey" | "modelName" | "compatible">,
  text: string,
  prompt: string,
  stream = false,
): HttpRequest {
  // A line break in the key would end the Authorization header and start another one.
  // eslint-disable-next-line no-control-regex -- control characters are what this looks for
  if (/[\u0000-\u001f\u007f]/.test(settings.apiKey)) throw new Error(INVALID_KEY_MESSAGE);
  const content = `${prompt}\n\n${text}`;
  const chatCompletion = (url: string, model: string): HttpRequest => ({
    method: "POST",
    url,
    headers: {
      "Content-Type": "application/json",
      ...(settings.apiKey ? { Authorization: `Bearer ${settings.apiKey}` } : {}),
    },
    body: JSON.stringify({
      model,
      messages: [
        { role: "system", content: SYSTEM_INSTRUCTION },
        { role: "user", content },
      ],
      // Without include_usage a streamed answer reports no tokens.
      ...(stream ? { stream: true, stream_options: { include_usage: true } } : {}),
    }),
  });
  if (settings.provider === COMPATIBLE_PROVIDER) {
    // A server has no default model to fall back on.
    if (!settings.compatible.baseUrl.trim()) throw new Error(NO_SERVER_MESSAGE);
    if (!settings.modelName.trim()) throw new Error(NO_MODEL_MESSAGE);
    return chatCompletion(`${settings.compatible.baseUrl}/chat/completions`, settings.modelName);
  }
  const model = effectiveModel(settings.provider, settings.modelName);
  if (settings.provider === "openai") return chatCompletion(OPENAI_URL, model);
  return {
    method: "POST",
    url: `${GEMINI_URL}${encodeURIComponent(model)}:${stream ? "streamGenerateContent?alt=sse&" : "generateContent?"}key=${encodeURIComponent(settings.apiKey)}`,
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      systemInstruction: { parts: [{ text: SYSTEM_INSTRUCTION }] },
      contents: [{ parts: [{ text: content }] }],
    }),
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function member(value: unknown, name: string): unknown {
  return isRecord(value) ? value[name] : undefined;
}

function first(value: unknown): unknown {
  return Array.isArray(value) ? value[0] : undefined;
}

function asString(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function count(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : undefined;
}

function usageOf(prompt: unknown, completionParts: unknown[], total: unknown): TokenUsage {
  const promptTokens = count(prompt) ?? 0;
  const completionTokens = completionParts.reduce<number>((sum, part) => sum + (count(part) ?? 0), 0);
  return { promptTokens, completionTokens, totalTokens: count(total) ?? promptTokens + completionTokens };
}

/** The provider's own words about a failure, when they are short enough to show. */
function providerDetail(body: unknown): string | undefined {
  const error = member(body, "error");
  const words = [error, member(error, "message"), member(body, "detail"), member(body, "message")]
    .map(asString)
    .find((value) => value?.trim());
  const detail = words?.replace(/\s+/g, " ").trim();
  if (!detail || detail.length > 200 || /<\/?[a-z!]/i.test(detail)) return undefined;
  return detail;
}

function withDetail(message: string, body: unknown, speaker = "provider"): string {
  const detail = providerDetail(body);
  return detail ? `${message} The ${speaker} said: "${detail}"` : message;
}

// Gemini answers a key it does not know with 400 rather than 401.
function namesInvalidKey(body: unknown): boolean {
  const details = member(member(body, "error"), "details");
  return Array.isArray(details) && details.some((entry) => member(entry, "reason") === "API_KEY_INVALID");
}

function statusFailure(provider: string, status: number, body: unknown): string {
  if (provider === COMPATIBLE_PROVIDER) return withDetail(serverStatusMessage(status), body, "server");
  if (status === 401 || status === 403 || namesInvalidKey(body)) return withDetail(KEY_REFUSED_MESSAGE, body);
  if (status === 429) return withDetail(RATE_LIMITED_MESSAGE, body);
  if (status >= 500) return withDetail(UNAVAILABLE_MESSAGE, body);
  return withDetail(REJECTED_MESSAGE, body);
}

/** The body as JSON, or undefined when it is not JSON; a bare Gemini error may come wrapped in an array. */
function parsed(body: string): { json: unknown } | undefined {
  try {
    const json: unknown = JSON.parse(body);
    return { json: Array.isArray(json) && json.length === 1 && isRecord(json[0]) && "error" in json[0] ? json[0] : json };
  } catch {
    return undefined;
  }
}

/** One answer in both providers' words, before its text is checked. */
interface Answer {
  text: string;
  /** The provider stopped because the output token limit was reached. */
  truncated: boolean;
  blocked: boolean;
}

function openAiAnswer(body: unknown): Answer | undefined {
  const choice = first(member(body, "choices"));
  if (choice === undefined) return undefined;
  const finish = member(choice, "finish_reason");
  return {
    text: asString(member(member(choice, "message"), "content")) ?? "",
    truncated: finish === "length",
    blocked: finish === "content_filter",
  };
}

function openAiUsage(body: unknown): TokenUsage | undefined {
  const usage = member(body, "usage");
  // completion_tokens already include the reasoning tokens.
  return isRecord(usage) ? usageOf(usage.prompt_tokens, [usage.completion_tokens], usage.total_tokens) : undefined;
}

const GEMINI_BLOCKED_FINISH = new Set(["SAFETY", "BLOCKLIST", "PROHIBITED_CONTENT", "SPII", "IMAGE_SAFETY"]);

function geminiAnswer(body: unknown): Answer | undefined {
  const candidate = first(member(body, "candidates"));
  const blockedPrompt = member(member(body, "promptFeedback"), "blockReason") !== undefined;
  if (candidate === undefined && !blockedPrompt) return undefined;
  const parts = member(member(candidate, "content"), "parts");
  const finish = member(candidate, "finishReason");
  return {
    // A long answer may come in several parts; thought summaries are not the answer.
    text: (Array.isArray(parts) ? parts : [])
      .filter((part) => member(part, "thought") !== true)
      .map((part) => asString(member(part, "text")) ?? "")
      .join(""),
    truncated: finish === "MAX_TOKENS",
    blocked: blockedPrompt || (typeof finish === "string" && GEMINI_BLOCKED_FINISH.has(finish)),
  };
}

function geminiUsage(body: unknown): TokenUsage | undefined {
  const usage = member(body, "usageMetadata");
  // Thinking tokens are billed at the output price, so they count as completion.
  return isRecord(usage)
    ? usageOf(usage.promptTokenCount, [usage.candidatesTokenCount, usage.thoughtsTokenCount], usage.totalTokenCount)
    : undefined;
}

const LEADING_REASONING = /^\s*<think>[\s\S]*?<\/think>\s*/;
const UNFINISHED_REASONING = /^\s*<think>/;
const THINK_OPEN = "<think>";
const THINK_CLOSE = "</think>";

/**
 * The answer without the reasoning block a local reasoning model writes before
 * it; undefined when the reasoning never ended, so there is no answer.
 */
function withoutReasoning(answer: string): string | undefined {
  const reasoning = LEADING_REASONING.exec(answer);
  if (reasoning) return answer.slice(reasoning[0].length);
  return UNFINISHED_REASONING.test(answer) ? undefined : answer;
}

/** A compatible server answers in OpenAI's words. */
function speaksOpenAi(provider: string): boolean {
  return provider === "openai" || provider === COMPATIBLE_PROVIDER;
}

/** The checks every successful answer passes, streamed or not. */
function resultOf(answer: Answer, usage: TokenUsage | undefined): ProviderResult {
  const fail = (message: string) => new ProviderError(message, usage);
  if (answer.blocked) throw fail(BLOCKED_MESSAGE);
  const text = withoutReasoning(answer.text);
  if (text === undefined) throw fail(OUT_OF_TOKENS_MESSAGE);
  if (!text.trim()) throw fail(answer.truncated ? OUT_OF_TOKENS_MESSAGE : NO_TEXT_MESSAGE);
  // Pasted over the selection, the front of an answer would cost the user the end of their text.
  if (answer.truncated) throw fail(OUTPUT_LIMIT_MESSAGE);
  return { text, ...(usage ? { usage } : {}) };
}

/** A failure some servers report with a success status, the real one inside. */
function failureInside(provider: string, body: unknown, usage?: TokenUsage): ProviderError {
  const code = count(member(member(body, "error"), "code"));
  return new ProviderError(statusFailure(provider, code !== undefined && code >= 400 ? code : 400, body), usage);
}

/**
 * What the events of a streamed answer say so far. OpenAI sends `choices[0].delta.content`
 * pieces, a `finish_reason`, the usage in a last chunk without choices, then "[DONE]"; Gemini
 * sends whole responses whose parts each continue the text, the last one with its finishReason.
 */
export class StreamedAnswer {
  text = "";
  private finish: unknown;
  private done = false;
  private blockedPrompt = false;
  private unreadable = false;
  private failure: unknown;
  private usage: TokenUsage | undefined;
  /**
   * How far a leading reasoning block has been read, so each event's text is looked at once:
   * the space before it, the block, the space after it, then the answer from `answerStart`.
   */
  private phase: "lead" | "reasoning" | "after" | "answer" = "lead";
  private cursor = 0;
  private answerStart = 0;

  constructor(private readonly provider: string) {}

  /** Takes the data of one event. */
  add(data: string): void {
    if (speaksOpenAi(this.provider) && data.trim() === "[DONE]") {
      this.done = true;
      return;
    }
    const event = parsed(data)?.json;
    if (!isRecord(event)) {
      this.unreadable = true;
      return;
    }
    if (event.error !== undefined && event.error !== null) this.failure ??= event;
    if (speaksOpenAi(this.provider)) {
      const choice = first(event.choices);
      this.text += asString(member(member(choice, "delta"), "content")) ?? "";
      this.finish = member(choice, "finish_reason") ?? this.finish;
      this.usage = openAiUsage(event) ?? this.usage;
    } else {
      const candidate = first(event.candidates);
      const parts = member(member(candidate, "content"), "parts");
      this.text += (Array.isArray(parts) ? parts : [])
        .filter((part) => member(part, "thought") !== true)
        .map((part) => asString(member(part, "text")) ?? "")
        .join("");
      this.finish = member(candidate, "finishReason") ?? this.finish;
      this.blockedPrompt ||= member(member(event, "promptFeedback"), "blockReason") !== undefined;
      this.usage = geminiUsage(event) ?? this.usage;
    }
  }

  /** The answer so far as the user may see it: a reasoning block is hidden, also while it is written. */
  get shown(): string {
    if (this.phase !== "answer") this.readReasoning();
    return this.phase === "answer" ? this.text.slice(this.answerStart) : "";
  }

  private readReasoning(): void {
    const text = this.text;
    const nonSpace = /\S/g;
    if (this.phase === "lead") {
      nonSpace.lastIndex = this.cursor;
      const found = nonSpace.exec(text);
      this.cursor = found ? found.index : text.length;
      const opening = text.slice(this.cursor, this.cursor + THINK_OPEN.length);
      if (opening.length < THINK_OPEN.length && THINK_OPEN.startsWith(opening)) return; // may still open one
      if (opening !== THINK_OPEN) {
        this.phase = "answer";
        return;
      }
      this.phase = "reasoning";
      this.cursor += THINK_OPEN.length;
    }
    if (this.phase === "reasoning") {
      const close = text.indexOf(THINK_CLOSE, this.cursor);
      if (close < 0) {
        // The closing tag may be cut between two events.
        this.cursor = Math.max(this.cursor, text.length - THINK_CLOSE.length + 1);
        return;
      }
      this.phase = "after";
      this.cursor = close + THINK_CLOSE.length;
    }
    nonSpace.lastIndex = this.cursor;
    const found = nonSpace.exec(text);
    this.cursor = found ? found.index : text.length;
    if (!found) return;
    this.phase = "answer";
    this.answerStart = found.index;
  }

  /** The result once the stream has ended; throws a ProviderError with the message the user sees. */
  result(): ProviderResult {
    if (this.failure !== undefined) throw failureInside(this.provider, this.failure);
    if (this.unreadable) throw new ProviderError(UNREADABLE_ANSWER_MESSAGE);
    // A stream that ends without saying it is complete was cut off: its usage is not the request's.
    const complete = speaksOpenAi(this.provider)
      ? this.done || typeof this.finish === "string"
      : typeof this.finish === "string" || this.blockedPrompt;
    if (!complete) throw new ProviderError(CUT_OFF_MESSAGE);
    const blocked = speaksOpenAi(this.provider)
      ? this.finish === "content_filter"
      : this.blockedPrompt || (typeof this.finish === "string" && GEMINI_BLOCKED_FINISH.has(this.finish));
    const truncated = this.finish === "length" || this.finish === "MAX_TOKENS";
    return resultOf({ text: this.text, truncated, blocked }, this.usage);
  }
}

/** A streamed answer read from its pieces as they come, each piece once. */
export class StreamProgress {
  readonly answer: StreamedAnswer;
  /** Set once the text grew past STREAMED_TEXT_LIMIT: later pieces are not read. */
  tooLong = false;
  private readonly reader = new SseReader();
  private received = 0;
  private events = 0;
  private shownLength = 0;

  /** `onText` hears the shown answer each time it grows; `onTooLong` once, when it passes the limit. */
  constructor(
    provider: string,
    private readonly onText: (soFar: string) => void,
    private readonly onTooLong: () => void = () => undefined,
  ) {
    this.answer = new StreamedAnswer(provider);
  }

  readonly take = (chunk: string): void => {
    if (this.tooLong) return;
    this.received += chunk.length;
    for (const data of this.reader.push(chunk)) {
      this.answer.add(data);
      this.events += 1;
    }
    if (this.answer.text.length > STREAMED_TEXT_LIMIT) {
      this.tooLong = true;
      this.onTooLong();
      return;
    }
    // The shown answer only ever grows.
    const shown = this.answer.shown;
    if (shown.length === this.shownLength) return;
    this.shownLength = shown.length;
    this.onText(shown);
  };

  /** Whether every piece of `body` came through here: then the answer read so far is the body's. */
  readAll(body: string): boolean {
    return this.events > 0 && !this.tooLong && this.received === body.length;
  }
}

function streamedAnswerOf(provider: string, body: string): StreamedAnswer {
  const events = sseEvents(body);
  if (events.length === 0) throw new ProviderError(UNREADABLE_ANSWER_MESSAGE);
  const answer = new StreamedAnswer(provider);
  for (const data of events) answer.add(data);
  return answer;
}

/**
 * Reads the provider's answer; throws a ProviderError with the message the user sees. An answer
 * to a `streamed` request may still be one JSON document: a server that does not stream sends one.
 * `progress` spares reading a stream again when it already read all of it.
 */
export function readProviderResponse(
  provider: string,
  response: HttpResponse,
  streamed = false,
  progress?: StreamProgress,
): ProviderResult {
  const body = parsed(response.body);
  if (response.status < 200 || response.status > 299) {
    throw new ProviderError(statusFailure(provider, response.status, body?.json));
  }
  if (!response.body.trim()) throw new ProviderError(EMPTY_ANSWER_MESSAGE);
  if (!body && streamed) {
    const answer = progress?.readAll(response.body) ? progress.answer : streamedAnswerOf(provider, response.body);
    return answer.result();
  }
  if (!body) throw new ProviderError(UNREADABLE_ANSWER_MESSAGE);
  const openai = speaksOpenAi(provider);
  const answer = openai ? openAiAnswer(body.json) : geminiAnswer(body.json);
  const usage = openai ? openAiUsage(body.json) : geminiUsage(body.json);
  if (!answer) {
    const error = member(body.json, "error");
    if (error === undefined || error === null) throw new ProviderError(NO_TEXT_MESSAGE, usage);
    throw failureInside(provider, body.json, usage);
  }
  return resultOf(answer, usage);
}

export interface EnhancementApi {
  /**
   * Rejects with CancelledError when `cancel` stopped it. `settings` default to the hook's latest;
   * with their `streamAnswers` on, `onText` gets the answer so far each time it grows.
   */
  callAPI: (
    text: string,
    prompt: string,
    settings?: Settings,
    onText?: (soFar: string) => void,
  ) => Promise<ProviderResult>;
  /** Stops the running request at once: the host ends its transfer, the view stops waiting. */
  cancel: () => void;
  loading: boolean;
  error: string | null;
}

export function useEnhancementApi(settings: Settings): EnhancementApi {
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(settings);
  useLayoutEffect(() => {
    latest.current = settings;
  });

  const running = useRef<{ id: string; cancelled: boolean } | null>(null);

  const callAPI = useCallback(
    async (
      text: string,
      prompt: string,
      settings?: Settings,
      onText?: (soFar: string) => void,
    ): Promise<ProviderResult> => {
      const current = settings ?? latest.current;
      // A local server may need no key; a missing address or model is refused as the request is built.
      if (!current.apiKey && current.provider !== COMPATIBLE_PROVIDER) throw new Error(MISSING_KEY_MESSAGE);
      const call = { id: nextRequestId(), cancelled: false };
      running.current = call;
      setLoading(true);
      setError(null);
      const progress = new StreamProgress(
        current.provider,
        (soFar) => {
          if (!call.cancelled) onText?.(soFar);
        },
        // The host ends the transfer; the request then fails as too long.
        () => void http.cancel(call.id).catch(() => undefined),
      );
      try {
        const stream = current.streamAnswers;
        const request = buildProviderRequest(current, text, prompt, stream);
        const response = stream ? await http.stream(request, call.id, progress.take) : await http.request(request, call.id);
        if (call.cancelled) throw new CancelledError();
        if (progress.tooLong) throw new ProviderError(TOO_LONG_MESSAGE);
        return readProviderResponse(current.provider, response, stream, progress);
      } catch (caught) {
        if (call.cancelled) throw new CancelledError();
        const failure = progress.tooLong ? new ProviderError(TOO_LONG_MESSAGE) : caught;
        const message = messageOf(failure) || UNKNOWN_ERROR_MESSAGE;
        setError(message);
        throw failure instanceof Error && failure.message ? failure : new Error(message);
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
    http.cancel(call.id).catch(() => undefined);
  }, []);

  return { callAPI, cancel, loading, error };
}
