// Test double of the native host at the message-channel level: the real
// `app/host` client runs unchanged against it.

import { channel, commandKind, eventHook, mainLabel, windowGlobal, type RequestKind } from "./protocol";
import type { HostEvent } from "./transport";

export interface FakeCall {
  kind: RequestKind;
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

// The host defines the window global read-only; the fake keeps it replaceable between tests.
function setWindowGlobal(value: Window[typeof windowGlobal]): void {
  Object.defineProperty(window, windowGlobal, { value, configurable: true, writable: false });
}

export function installFakeHost(options: { label?: string } = {}): FakeHost {
  const handlers = new Map<string, FakeHandler>();
  // A prepared window stays out of sight, so answering is all the host does that a view can see.
  handlers.set("window.prepare", () => null);
  const calls: FakeCall[] = [];
  const previousWebkit = window.webkit;
  const previousWindow = window[windowGlobal];

  setWindowGlobal({ label: options.label ?? mainLabel });
  window.webkit = {
    messageHandlers: {
      [channel]: {
        async postMessage(message: string) {
          const call = JSON.parse(message) as FakeCall;
          calls.push(call);
          const handler = handlers.get(call.name);
          if (!handler) {
            throw call.kind === commandKind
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
    emit: (event) => window[eventHook]?.(event),
    callsOf: (name) => calls.filter((call) => call.name === name),
    uninstall() {
      window.webkit = previousWebkit;
      setWindowGlobal(previousWindow);
    },
  };
}
