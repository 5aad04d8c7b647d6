// The only code that talks to the native host: requests are POSTed to a path
// of the page's own origin, which the host answers; events arrive through a hook.

import { messageOf } from "../messageOf";
import type { OperationName, Operations } from "./operations";
import { eventHook, requestPath } from "./protocol";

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

async function send(name: OperationName, args: unknown): Promise<unknown> {
  let response: Response;
  let body: string;
  try {
    response = await fetch(requestPath, { method: "POST", body: JSON.stringify({ name, args: args ?? {} }) });
    body = await response.text();
  } catch (failure) {
    throw new HostError(`The Parlevo host is not available: ${messageOf(failure) || String(failure)}`);
  }
  if (response.status === FAILED) throw new HostError(body);
  if (!response.ok) throw new HostError(`The Parlevo host is not available (status ${response.status})`);
  // The host answers with JSON text so that every value crosses unchanged.
  try {
    return JSON.parse(body) as unknown;
  } catch {
    throw new HostError("The Parlevo host sent an answer that could not be read");
  }
}

/** The arguments of operation `Name`, which may be left out when it needs none. */
export type ArgsOf<Name extends OperationName> = Record<never, never> extends Operations[Name]["args"]
  ? [args?: Operations[Name]["args"]]
  : [args: Operations[Name]["args"]];

/** What operation `Name` answers. */
export type AnswerOf<Name extends OperationName> = Operations[Name]["answer"];

/**
 * Calls an operation of the host's table (src/bridge/operations.json), its arguments and its
 * answer typed by it; rejects with the host's message, e.g. when this window may not call it.
 */
export function call<Name extends OperationName>(name: Name, ...args: ArgsOf<Name>): Promise<AnswerOf<Name>> {
  return send(name, args[0]) as Promise<AnswerOf<Name>>;
}

/** @deprecated Use `call`, which types the arguments and the answer by the table. */
export function callShell<T = unknown>(operation: OperationName, args?: Record<string, unknown>): Promise<T> {
  return send(operation, args) as Promise<T>;
}

/** @deprecated Use `call`: the capture operations are operations like any other. */
export const invoke = callShell;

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
