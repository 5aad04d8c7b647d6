// Reaching an OpenAI-compatible server from the settings: approval by the host, then its model list.

import { endpoint } from "../../lib/host";
import { messageOf } from "../../lib/messageOf";

export const SERVER_MESSAGES = {
  notAnswering: "The server did not answer. Check that it is running and that the URL is right.",
  refused: "The server refused the request. Check the API key.",
  notAList: "The server did not send a list of models. Check the URL; it usually ends in /v1.",
  noModels: "The server lists no models. Type the model's name.",
  notApproved: "Press Connect to allow Parlevo to use this server.",
  approvalFailed: "Parlevo could not get this server allowed. Try again.",
} as const;

/** Said beside a failure to reach a new server while an earlier one is still in use. */
export function stillInUseMessage(baseUrl: string): string {
  return `Parlevo still uses ${baseUrl}.`;
}

export function failedStatusMessage(status: number): string {
  if (status === 401 || status === 403) return SERVER_MESSAGES.refused;
  return `The server answered with error ${status}. Check the URL; it usually ends in /v1.`;
}

/** A failure whose message is the one sentence the user sees. */
export class ServerProblem extends Error {}

/** The model ids of OpenAI's list form (`{"data":[{"id":...}]}`), in the server's order; null for any other body. */
export function readModelList(body: string): string[] | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null || !("data" in parsed) || !Array.isArray(parsed.data)) return null;
  const ids = parsed.data
    .map((entry: unknown) => (typeof entry === "object" && entry !== null && "id" in entry ? entry.id : undefined))
    .filter((id): id is string => typeof id === "string" && id.trim() !== "");
  if (ids.length === 0 && parsed.data.length > 0) return null;
  return [...new Set(ids)];
}

// The host words its refusals for the user.
async function askHost(ask: () => Promise<{ baseUrl: string }>): Promise<string> {
  try {
    return (await ask()).baseUrl;
  } catch (failure) {
    throw new ServerProblem(messageOf(failure) || SERVER_MESSAGES.approvalFailed);
  }
}

/**
 * Asks the host (and through it the user) to allow the server; resolves with
 * its normalised base URL. Until `keepServer`, the host lets only its model
 * list be asked for, and keeps the server allowed before.
 */
export function approveServer(url: string): Promise<string> {
  return askHost(() => endpoint.approve(url.trim()));
}

/** Has the host keep the allowed server, once its model list answered, in place of the one before. */
export function keepServer(baseUrl: string): Promise<string> {
  return askHost(() => endpoint.confirm(baseUrl));
}

/** True when the host still allows requests to `baseUrl`. */
export async function isApproved(baseUrl: string): Promise<boolean> {
  try {
    return (await endpoint.approved())?.baseUrl === baseUrl;
  } catch {
    return false;
  }
}

/**
 * The models the server offers, perhaps none; rejects with a ServerProblem. Asked with the key
 * typed in the form, or without one with the key the host keeps for the server.
 */
export async function listModels(baseUrl: string, typedKey: string): Promise<string[]> {
  let response;
  try {
    response = await endpoint.models(baseUrl, typedKey === "" ? undefined : typedKey);
  } catch (failure) {
    // The host says what kept the answer away (no such name, a certificate it does not trust, …).
    throw new ServerProblem(messageOf(failure) || SERVER_MESSAGES.notAnswering);
  }
  if (response.status < 200 || response.status > 299) throw new ServerProblem(failedStatusMessage(response.status));
  const models = readModelList(response.body);
  if (models === null) throw new ServerProblem(SERVER_MESSAGES.notAList);
  return models;
}
