import { useCallback, useLayoutEffect, useRef, useState } from "react";

import { http, type HttpRequest, type HttpResponse } from "../../lib/host";
import { messageOf } from "../../lib/messageOf";
import { effectiveModel, type Settings } from "../settings";

export const SYSTEM_INSTRUCTION =
  "Return ONLY ONE enhanced version in the SAME language as input. NEVER provide multiple options, variations, or alternatives. Output the single best result directly without bullets, numbering, quotes, explanations, or labels.";

export const OPENAI_URL = "https://api.openai.com/v1/chat/completions";
export const GEMINI_URL = "https://generativelanguage.googleapis.com/v1beta/models/";

export const MISSING_KEY_MESSAGE = "API key is required. Please configure it in settings.";
export const NO_CHOICES_MESSAGE = "OpenAI API returned no choices";
export const INVALID_KEY_MESSAGE = "API key contains invalid characters. Please check it in settings.";
export const UNKNOWN_ERROR_MESSAGE = "Unknown error occurred";

export interface TokenUsage {
  promptTokens: number;
  completionTokens: number;
  totalTokens: number;
}

export interface ProviderResult {
  text: string;
  usage?: TokenUsage;
}

/** The HTTPS request for one call; the key travels only in OpenAI's header or Gemini's query. */
export function buildProviderRequest(
  settings: Pick<Settings, "provider" | "apiKey" | "modelName">,
  text: string,
  prompt: string,
): HttpRequest {
  // A line break in the key would end the Authorization header and start another one.
  // eslint-disable-next-line no-control-regex -- control characters are what this looks for
  if (/[\u0000-\u001f\u007f]/.test(settings.apiKey)) throw new Error(INVALID_KEY_MESSAGE);
  const model = effectiveModel(settings.provider, settings.modelName);
  const content = `${prompt}\n\n${text}`;
  if (settings.provider === "openai") {
    return {
      method: "POST",
      url: OPENAI_URL,
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${settings.apiKey}` },
      body: JSON.stringify({
        model,
        messages: [
          { role: "system", content: SYSTEM_INSTRUCTION },
          { role: "user", content },
        ],
      }),
    };
  }
  return {
    method: "POST",
    url: `${GEMINI_URL}${encodeURIComponent(model)}:generateContent?key=${encodeURIComponent(settings.apiKey)}`,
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

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

function usageFrom(value: unknown, prompt: string, completion: string, total: string): TokenUsage | undefined {
  if (!isRecord(value)) return undefined;
  return { promptTokens: count(value[prompt]), completionTokens: count(value[completion]), totalTokens: count(value[total]) };
}

/** Reads the provider's answer; throws an Error with the message the user sees. */
export function readProviderResponse(provider: string, response: HttpResponse): ProviderResult {
  const openai = provider === "openai";
  // JSON.parse's own SyntaxError is the message for a body that is not JSON.
  const body: unknown = JSON.parse(response.body);
  if (response.status < 200 || response.status > 299) {
    const message = member(member(body, "error"), "message");
    throw new Error(typeof message === "string" && message ? message : openai ? "OpenAI API error" : "Gemini API error");
  }
  if (openai) {
    const choices = member(body, "choices");
    if (!Array.isArray(choices)) throw new Error(NO_CHOICES_MESSAGE);
    const text = member(member(choices[0], "message"), "content");
    const usage = usageFrom(member(body, "usage"), "prompt_tokens", "completion_tokens", "total_tokens");
    return { text: typeof text === "string" ? text : "", ...(usage ? { usage } : {}) };
  }
  const text = member(first(member(member(first(member(body, "candidates")), "content"), "parts")), "text");
  const usage = usageFrom(
    member(body, "usageMetadata"),
    "promptTokenCount",
    "candidatesTokenCount",
    "totalTokenCount",
  );
  return { text: typeof text === "string" ? text : "", ...(usage ? { usage } : {}) };
}

export interface EnhancementApi {
  callAPI: (text: string, prompt: string) => Promise<ProviderResult>;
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

  const callAPI = useCallback(async (text: string, prompt: string): Promise<ProviderResult> => {
    const current = latest.current;
    if (!current.apiKey) throw new Error(MISSING_KEY_MESSAGE);
    setLoading(true);
    setError(null);
    try {
      const response = await http.request(buildProviderRequest(current, text, prompt));
      return readProviderResponse(current.provider, response);
    } catch (failure) {
      const message = messageOf(failure) || UNKNOWN_ERROR_MESSAGE;
      setError(message);
      throw failure instanceof Error && failure.message ? failure : new Error(message);
    } finally {
      setLoading(false);
    }
  }, []);

  return { callAPI, loading, error };
}
