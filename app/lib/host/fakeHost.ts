// Test double of the native host at the request level (the page's fetch of the
// request path): the real `app/host` client runs unchanged against it.

import { enhanceProgressEvent } from "./enhance";
import { ledgerChangedEvent } from "./ledger";
import {
  operationWindows,
  type CaptureArrival,
  type CaptureNotice,
  type CaptureShortcuts,
  type EnhanceRequest,
  type KeyState,
  type Ledger,
  type ProviderId,
  type Settings,
  type SettingsChanges,
  type SettingsState,
  type ShortcutHolder,
  type UsageDay,
  type UsageEntry,
} from "./operations";
import { captureShortcut, eventHook, mainLabel, requestPath, showAssistantShortcut, windowParameter } from "./protocol";
import { settingsChangedEvent } from "./settings";
import type { HostEvent } from "./transport";

export interface FakeCall {
  name: string;
  args: Record<string, unknown>;
}

/** Returns the answer, or throws/rejects to make the call fail with that message. */
export type FakeHandler = (args: Record<string, unknown>, call: FakeCall) => unknown;

export interface FakeHost {
  /** Every request in the order the view sent it. */
  readonly calls: FakeCall[];
  /** Answers operation `name` with `handler`. */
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

  const label = options.label ?? mainLabel;
  setWindowLabel(label);
  const answer = async (message: string): Promise<Response> => {
    const call = JSON.parse(message) as FakeCall;
    calls.push(call);
    const handler = handlers.get(call.name);
    if (!handler) {
      // As the host says it: a name outside the table is refused to every window.
      const missing = Object.hasOwn(operationWindows, call.name)
        ? `Operation ${call.name} is not available`
        : `Operation ${call.name} is not allowed in window "${label}"`;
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

/** What a fresh host keeps: its default settings, no key, an empty ledger. */
export function freshSettings(): Settings {
  return {
    provider: "openai",
    modelName: "gpt-5-nano",
    models: { openai: "gpt-5-nano", gemini: "gemini-2.5-flash", compatible: "" },
    customOptions: [],
    compatible: { baseUrl: "", inputPrice: null, outputPrice: null },
    streamAnswers: false,
    pasteInPlace: false,
    actionShortcuts: {},
  };
}

function emptyLedger(): Ledger {
  return { totalCost: 0, totalTokens: 0, requestCount: 0, history: [], unpricedCount: 0, days: [] };
}

/** The entry counted on its local day, as the host keeps the ledger's days. */
function countDay(days: UsageDay[], entry: UsageEntry): UsageDay[] {
  const at = new Date(entry.timestamp);
  const day = [at.getFullYear(), at.getMonth() + 1, at.getDate()].map((part) => String(part).padStart(2, "0")).join("-");
  const held = days.find((usage) => usage.day === day && usage.provider === entry.provider && usage.model === entry.model);
  const usage = held ?? {
    day,
    provider: entry.provider,
    model: entry.model,
    requests: 0,
    promptTokens: 0,
    completionTokens: 0,
    totalTokens: 0,
    cost: 0,
    unpriced: 0,
  };
  usage.requests += 1;
  usage.promptTokens += entry.promptTokens;
  usage.completionTokens += entry.completionTokens;
  usage.totalTokens += entry.totalTokens;
  usage.cost += entry.cost ?? 0;
  usage.unpriced += entry.cost === null ? 1 : 0;
  return held ? days : [...days, usage].sort((a, b) => a.day.localeCompare(b.day));
}

const PROVIDERS: readonly ProviderId[] = ["openai", "gemini", "compatible"];
const MAX_CUSTOM_OPTIONS = 5;
const KEY_TOO_LONG = "This key is too long to be an API key (more than 4 KB); check what was pasted";

const ownerOf = (provider: string): ProviderId => (provider === "openai" || provider === "compatible" ? provider : "gemini");
const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

/** How the fake provider answers one request: the text and the tokens it billed, or a failure thrown. */
export type FakeAnswer =
  | { text: string; usage?: { promptTokens: number; completionTokens: number; cost: number | null } }
  | { cancelled: true };

export interface StatefulHost {
  /** What the host keeps; a test may change it, then `announce` it. */
  readonly settings: Settings;
  readonly ledger: Ledger;
  /** The key the host holds for each provider; never sent to a view. */
  readonly secrets: Partial<Record<ProviderId, string>>;
  /** Where each key is kept, and why the keyring could not take it. */
  readonly storage: Record<ProviderId, Pick<KeyState, "storage" | "problem">>;
  /** The settings and key states as the host sends them now. */
  snapshot(): SettingsState;
  /** Sends every view the settings and key states as they are now, as the host does after a change. */
  announce(): void;
  /** Answers the next `enhance` requests with `answer` (called with the request; may throw or wait). */
  answerWith(answer: (request: EnhanceRequest) => FakeAnswer | Promise<FakeAnswer>): void;
  /** Sends the asking view what of a streamed answer it may show so far. */
  progress(requestId: string, text: string): void;
  /** Records a request in the ledger as the host does and tells every view. */
  record(usage: Pick<UsageEntry, "promptTokens" | "completionTokens" | "cost">): UsageEntry;
}

/**
 * Serves the operations on the host's state over `host` as the native host does: the settings
 * with each provider's key state, the keys, the ledger, and enhance with its cancel and its
 * progress events; a change goes to every view as its event. records.import answers that the
 * page held nothing, and server.models is left to the test.
 */
export function serveHostState(
  host: FakeHost,
  initial: { settings?: Partial<Settings>; keys?: Partial<Record<ProviderId, string>>; ledger?: Partial<Ledger> } = {},
): StatefulHost {
  const settings: Settings = { ...freshSettings(), ...copy(initial.settings ?? {}) };
  settings.models = { ...settings.models, [ownerOf(settings.provider)]: settings.modelName };
  const ledger: Ledger = { ...emptyLedger(), ...copy(initial.ledger ?? {}) };
  const secrets: Partial<Record<ProviderId, string>> = { ...initial.keys };
  const storage = Object.fromEntries(
    PROVIDERS.map((provider) => [provider, { storage: "keyring", problem: null }]),
  ) as Record<ProviderId, Pick<KeyState, "storage" | "problem">>;
  const running = new Map<string, () => void>();
  let answer: (request: EnhanceRequest) => FakeAnswer | Promise<FakeAnswer> = () => ({ text: "Enhanced." });

  const state = (): SettingsState => ({
    settings: copy(settings),
    keys: Object.fromEntries(
      PROVIDERS.map((provider) => {
        const key = secrets[provider];
        const stored = key !== undefined;
        return [provider, { stored, lastFour: stored && key.length >= 8 ? key.slice(-4) : "", ...storage[provider] }];
      }),
    ) as Record<ProviderId, KeyState>,
  });
  const announce = () => {
    const now = state();
    host.emit({ type: settingsChangedEvent, payload: now });
    return now;
  };
  const announceLedger = () => {
    const now = copy(ledger);
    host.emit({ type: ledgerChangedEvent, payload: now });
    return now;
  };
  const record = ({ promptTokens, completionTokens, cost }: Pick<UsageEntry, "promptTokens" | "completionTokens" | "cost">) => {
    const entry: UsageEntry = {
      promptTokens,
      completionTokens,
      totalTokens: promptTokens + completionTokens,
      cost,
      timestamp: Date.now(),
      provider: settings.provider,
      model: settings.modelName,
    };
    ledger.totalCost += cost ?? 0;
    ledger.totalTokens += entry.totalTokens;
    ledger.requestCount += 1;
    ledger.unpricedCount += cost === null ? 1 : 0;
    ledger.history = [entry, ...ledger.history].slice(0, 100);
    ledger.days = countDay(ledger.days, entry);
    announceLedger();
    return entry;
  };

  host.on("settings.get", () => state());
  host.on("settings.update", ({ changes }) => {
    const { models, ...given } = changes as SettingsChanges & { models?: unknown };
    if (models !== undefined) throw new Error("The settings' models are not changed by a page");
    if ((given.customOptions?.length ?? 0) > MAX_CUSTOM_OPTIONS) throw new Error("At most 5 custom options are kept");
    Object.assign(settings, given);
    const owner = ownerOf(settings.provider);
    if (given.modelName !== undefined) settings.models = { ...settings.models, [owner]: given.modelName };
    settings.modelName = settings.models[owner];
    return announce();
  });
  host.on("credentials.set", ({ provider, key }) => {
    if (typeof key !== "string" || key.length > 4096) throw new Error(KEY_TOO_LONG);
    secrets[provider as ProviderId] = key;
    return announce();
  });
  host.on("credentials.clear", ({ provider }) => {
    delete secrets[provider as ProviderId];
    return announce();
  });
  host.on("ledger.get", () => copy(ledger));
  host.on("ledger.reset", () => {
    Object.assign(ledger, emptyLedger());
    return announceLedger();
  });
  // No file dialog here: as if the user cancelled it.
  host.on("ledger.export", () => ({ saved: null }));
  host.on("records.import", () => {
    const nothing = { outcome: "nothingToImport", message: "", clear: false };
    return { settings: nothing, ledger: nothing };
  });
  host.on(
    "enhance",
    (args) =>
      new Promise((resolve, reject) => {
        const request = args as unknown as EnhanceRequest;
        running.set(request.requestId, () => resolve({ cancelled: true }));
        Promise.resolve()
          .then(() => answer(request))
          .then(
            (answered) => {
              if (!running.delete(request.requestId)) return;
              if ("cancelled" in answered) resolve(answered);
              else resolve({ text: answered.text, usage: answered.usage ? record(answered.usage) : null });
            },
            (failure: unknown) => {
              if (running.delete(request.requestId)) reject(failure);
            },
          );
      }),
  );
  host.on("enhance.cancel", ({ requestId }) => {
    const stop = running.get(requestId as string);
    running.delete(requestId as string);
    stop?.();
    return stop !== undefined;
  });

  return {
    settings,
    ledger,
    secrets,
    storage,
    snapshot: state,
    announce: () => void announce(),
    answerWith: (next) => void (answer = next),
    progress: (requestId, text) => host.emit({ type: enhanceProgressEvent, payload: { requestId, text } }),
    record,
  };
}

/** The host's shortcuts as a fresh start holds them: its own two, no action's; held by `holder`. */
export function heldShortcuts(actions: CaptureShortcuts["actions"] = {}, holder: ShortcutHolder = "parlevo"): CaptureShortcuts {
  return {
    capture: { shortcut: captureShortcut, state: "bound", holder },
    showAssistant: { shortcut: showAssistantShortcut, state: "bound", holder },
    actions: copy(actions),
  };
}

export interface CaptureHost {
  /** What the host holds now; a test may change it, then `announce` it. */
  shortcuts: CaptureShortcuts;
  /** Sends a listening main view the shortcuts' states as they are now, as the host does after a change. */
  announce(): void;
  /**
   * As a capture does once it showed the floating window: a page that asked and is waiting hears
   * it as capture.arrived; else the page takes it with capture.take.
   */
  arrive(text: string, actionId?: string | null): void;
  /** As a capture that ended without text: the listening main view hears it, else the latest waits for one. */
  notice(kind: CaptureNotice["kind"], reason?: string): void;
}

/**
 * Serves capture.take and capture.listen over `host` as the native host does for its one page:
 * a capture goes to that page once, and notices wait until the page listens.
 */
export function serveCapture(host: FakeHost, shortcuts: CaptureShortcuts = heldShortcuts()): CaptureHost {
  let pending: CaptureArrival | null = null;
  let waiting = false;
  let given = false;
  let listening = false;
  let heldNotice: CaptureNotice | null = null;
  const said = (notice: CaptureNotice) => host.emit({ type: "capture.notice", payload: notice });

  host.on("capture.take", () => {
    if (pending !== null) {
      const arrival = pending;
      pending = null;
      given = true;
      return arrival;
    }
    // A page that had its capture and asks again is no spare.
    waiting = !given;
    return null;
  });
  host.on("capture.listen", () => {
    listening = true;
    // The answer first, then the notice held for the view.
    void Promise.resolve().then(() => {
      if (heldNotice !== null) said(heldNotice);
      heldNotice = null;
    });
    return copy(capture.shortcuts);
  });

  const capture: CaptureHost = {
    shortcuts,
    announce() {
      if (listening) host.emit({ type: "capture.shortcuts", payload: copy(capture.shortcuts) });
    },
    arrive(text: string, actionId: string | null = null) {
      const arrival = { text, actionId };
      if (!waiting) {
        pending = arrival;
        return;
      }
      waiting = false;
      given = true;
      host.emit({ type: "capture.arrived", payload: arrival });
    },
    notice(kind: CaptureNotice["kind"], reason?: string) {
      const notice: CaptureNotice = reason === undefined ? { kind } : { kind, reason };
      if (listening) said(notice);
      else heldNotice = notice;
    },
  };
  return capture;
}
