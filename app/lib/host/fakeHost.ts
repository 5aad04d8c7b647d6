// Test double of the native host at the request level (the page's fetch of the
// request path): the real `app/host` client runs unchanged against it.

import { commandKind, eventHook, mainLabel, requestPath, windowParameter, type RequestKind } from "./protocol";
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

// The host names the window in the page's address.
function setWindowLabel(label: string | null): void {
  const url = new URL(window.location.href);
  if (label === null) url.searchParams.delete(windowParameter);
  else url.searchParams.set(windowParameter, label);
  window.history.replaceState(null, "", url);
}

export function installFakeHost(options: { label?: string } = {}): FakeHost {
  const handlers = new Map<string, FakeHandler>();
  // A prepared window stays out of sight, so answering is all the host does that a view can see.
  handlers.set("window.prepare", () => null);
  const calls: FakeCall[] = [];
  const previousFetch = window.fetch;
  const previousLabel = new URL(window.location.href).searchParams.get(windowParameter);

  setWindowLabel(options.label ?? mainLabel);
  const answer = async (message: string): Promise<Response> => {
    const call = JSON.parse(message) as FakeCall;
    calls.push(call);
    const handler = handlers.get(call.name);
    if (!handler) {
      const missing =
        call.kind === commandKind
          ? `Command ${call.name} not found`
          : `Operation ${call.name} is not available on this platform`;
      return new Response(missing, { status: 422 });
    }
    try {
      return new Response(JSON.stringify((await handler(call.args, call)) ?? null), { status: 200 });
    } catch (failure) {
      return new Response(failure instanceof Error ? failure.message : String(failure), { status: 422 });
    }
  };
  window.fetch = async (input, init) => {
    if (String(input) !== requestPath) return previousFetch(input, init);
    return answer(String(init?.body ?? ""));
  };

  return {
    calls,
    on: (name, handler) => void handlers.set(name, handler),
    emit: (event) => window[eventHook]?.(event),
    callsOf: (name) => calls.filter((call) => call.name === name),
    uninstall() {
      window.fetch = previousFetch;
      setWindowLabel(previousLabel);
    },
  };
}
