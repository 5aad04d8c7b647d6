// The only code that talks to the native host: requests are POSTed to a path
// of the page's own origin, which the host answers; events arrive through a hook.

import { messageOf } from "../messageOf";
import { commandKind, eventHook, operationKind, requestPath, type RequestKind } from "./protocol";

export interface HostEvent {
  type: string;
  payload: unknown;
}

declare global {
  interface Window {
    /** Called by the host to push an event to this view. */
    [eventHook]?: (event: HostEvent) => void;
  }
}

export class HostError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "HostError";
  }
}

/** The status the host answers a failed request with; its body is the message. */
const FAILED = 422;

async function send<T>(kind: RequestKind, name: string, args: unknown): Promise<T> {
  let response: Response;
  let body: string;
  try {
    response = await fetch(requestPath, { method: "POST", body: JSON.stringify({ kind, name, args: args ?? {} }) });
    body = await response.text();
  } catch (failure) {
    throw new HostError(`The Parlevo host is not available: ${messageOf(failure) || String(failure)}`);
  }
  if (response.status === FAILED) throw new HostError(body);
  if (!response.ok) throw new HostError(`The Parlevo host is not available (status ${response.status})`);
  // The host answers with JSON text so that every value crosses unchanged.
  try {
    return JSON.parse(body) as T;
  } catch {
    throw new HostError("The Parlevo host sent an answer that could not be read");
  }
}

/** Runs a host command by its bare name. */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return send<T>(commandKind, command, args);
}

/** Runs a shell operation; the host checks it against this window's permissions. */
export function callShell<T = unknown>(operation: string, args?: Record<string, unknown>): Promise<T> {
  return send<T>(operationKind, operation, args);
}

type Listener = (payload: unknown) => void;
const listeners = new Map<string, Set<Listener>>();

window[eventHook] = (event: HostEvent) => {
  for (const listener of [...(listeners.get(event.type) ?? [])]) {
    try {
      listener(event.payload);
    } catch (failure) {
      console.error(`[host] listener for ${event.type} failed:`, failure);
    }
  }
};

/** Subscribes to events the host pushes to this view; returns the unsubscribe. */
export function onHostEvent(type: string, listener: Listener): () => void {
  let set = listeners.get(type);
  if (!set) {
    set = new Set();
    listeners.set(type, set);
  }
  set.add(listener);
  return () => {
    set.delete(listener);
  };
}
