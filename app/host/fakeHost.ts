// Test double of the native host at the message-channel level: the real
// `app/host` client runs unchanged against it.

import type { HostEvent } from "./transport";

export interface FakeCall {
  kind: "command" | "op";
  name: string;
  args: Record<string, unknown>;
}

/** Returns the answer, or throws/rejects to make the call fail with that message. */
export type FakeHandler = (args: Record<string, unknown>, call: FakeCall) => unknown;

export interface FakeHost {
  /** Every request in the order the view sent it. */
  readonly calls: FakeCall[];
  /** Answers `name` (an operation or command name) with `handler`. */
  on(name: string, handler: FakeHandler): void;
  /** Pushes an event to the view, as the host does. */
  emit(event: HostEvent): void;
  callsOf(name: string): FakeCall[];
  uninstall(): void;
}

export function installFakeHost(options: { label?: string } = {}): FakeHost {
  const handlers = new Map<string, FakeHandler>();
  const calls: FakeCall[] = [];
  const previousWebkit = window.webkit;
  const previousWindow = window.__PARLEVO_WINDOW__;

  window.__PARLEVO_WINDOW__ = { label: options.label ?? "main" };
  window.webkit = {
    messageHandlers: {
      parlevo: {
        async postMessage(message: string) {
          const call = JSON.parse(message) as FakeCall;
          calls.push(call);
          const handler = handlers.get(call.name);
          if (!handler) {
            throw call.kind === "command"
              ? `Command ${call.name} not found`
              : `Operation ${call.name} is not available on this platform`;
          }
          try {
            return JSON.stringify((await handler(call.args, call)) ?? null);
          } catch (failure) {
            throw failure instanceof Error ? failure.message : String(failure);
          }
        },
      },
    },
  };

  return {
    calls,
    on: (name, handler) => void handlers.set(name, handler),
    emit: (event) => window.__parlevoHostEvent?.(event),
    callsOf: (name) => calls.filter((call) => call.name === name),
    uninstall() {
      window.webkit = previousWebkit;
      window.__PARLEVO_WINDOW__ = previousWindow;
    },
  };
}
