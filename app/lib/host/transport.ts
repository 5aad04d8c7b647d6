// The only code that touches the message channel to the native host.

import { messageOf } from "../messageOf";
import { channel, commandKind, eventHook, operationKind, windowGlobal, type RequestKind } from "./protocol";

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

export interface HostEvent {
  type: string;
  payload: unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    /** Defined by the host, read-only, before any page script runs. */
    readonly [windowGlobal]?: { readonly label: string };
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

async function send<T>(kind: RequestKind, name: string, args: unknown): Promise<T> {
  const handler = window.webkit?.messageHandlers?.[channel];
  if (!handler) throw new HostError("The Parlevo host is not available");
  let answer: unknown;
  try {
    answer = await handler.postMessage(JSON.stringify({ kind, name, args: args ?? {} }));
  } catch (failure) {
    throw new HostError(messageOf(failure) || String(failure));
  }
  // The host answers with JSON text so that every value crosses unchanged.
  return (typeof answer === "string" ? JSON.parse(answer) : answer) as T;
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
