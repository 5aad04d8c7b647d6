// The providers the settings offer, and what each uses when no model is named.

import type { ProviderId } from "../../lib/host";

export const DEFAULT_PROVIDER = "openai";

/** Any server that speaks OpenAI's chat completions at a base URL the user gives. */
export const COMPATIBLE_PROVIDER = "compatible";

/** The providers that each keep their own key and model. */
export type { ProviderId };

export const PROVIDER_IDS: readonly ProviderId[] = ["openai", "gemini", COMPATIBLE_PROVIDER];

export const DEFAULT_MODELS = { openai: "gpt-5-nano", gemini: "gemini-2.5-flash" } as const;

/** Whose key a provider name uses: a name the app does not know is served as Gemini. */
export function providerIdOf(provider: string): ProviderId {
  return provider === "openai" || provider === COMPATIBLE_PROVIDER ? provider : "gemini";
}

/** The model used when none is named; a compatible server has none the app could know. */
export function defaultModelFor(provider: string): string {
  if (provider === COMPATIBLE_PROVIDER) return "";
  return provider === "openai" ? DEFAULT_MODELS.openai : DEFAULT_MODELS.gemini;
}

/** Where each provider gives out API keys; a server of one's own has none. */
export const apiKeyPages: Partial<Record<ProviderId, { site: string; url: string }>> = {
  gemini: { site: "Google AI Studio", url: "https://aistudio.google.com/app/apikey" },
  openai: { site: "OpenAI Platform", url: "https://platform.openai.com/api-keys" },
};
