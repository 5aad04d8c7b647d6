import { useEffect, useMemo, useState, useSyncExternalStore } from "react";

import { ExternalStore } from "../../lib/externalStore";
import { credentials, type KeyOwner, type KeyReading } from "../../lib/host";
import { messageOf } from "../../lib/messageOf";
import { readStored, writeStored } from "../../lib/storage";
import { MAX_CUSTOM_OPTIONS, type CustomOption } from "./catalog";
import { canonicalShortcut } from "./shortcutText";
import { DEFAULT_PROVIDER, PROVIDER_IDS, defaultModelFor, providerIdOf, type ProviderId } from "./providers";

/** The OpenAI-compatible server the user connected; the other providers ignore it. */
export interface CompatibleServer {
  /** As the host approved it: no trailing slash; requests go to `${baseUrl}/chat/completions`. */
  baseUrl: string;
  /** US dollars per million tokens, or null when the user gave no price. */
  inputPrice: number | null;
  outputPrice: number | null;
}

export interface Settings {
  provider: string;
  /** The key of the provider in force; each provider keeps its own. */
  apiKey: string;
  /** The model of the provider in force; each provider keeps its own. */
  modelName: string;
  customOptions: CustomOption[];
  compatible: CompatibleServer;
  /** Show the answer while the provider writes it, rather than once it is complete. */
  streamAnswers: boolean;
  /** Put a capture's result in place of the selected text, in the application it came from. */
  pasteInPlace: boolean;
  /** Action id → the system-wide shortcut that captures the selection and runs that action, in the host's syntax. */
  actionShortcuts: Record<string, string>;
}

export function noCompatibleServer(): CompatibleServer {
  return { baseUrl: "", inputPrice: null, outputPrice: null };
}

/**
 * Where the API key lives: "pending" until the system keyring has answered the
 * first read, "keyring" once it answered and holds (or may hold) the key,
 * "memory-only" when the keyring is unavailable or refused the key, so a key
 * entered now is forgotten at restart.
 */
export type KeyStorage = "pending" | "keyring" | "memory-only";

export const SETTINGS_KEY = "parlevo-settings";

export function defaultSettings(): Settings {
  return {
    provider: DEFAULT_PROVIDER,
    apiKey: "",
    modelName: defaultModelFor(DEFAULT_PROVIDER),
    customOptions: [],
    compatible: noCompatibleServer(),
    streamAnswers: false,
    pasteInPlace: false,
    actionShortcuts: {},
  };
}

/** Each provider's own model name; empty for the provider's default. */
export type ProviderModels = Record<ProviderId, string>;

export interface LoadedSettings {
  settings: Settings;
  /** Every provider's model, the one in force included. */
  models: ProviderModels;
  /** A key found as plain text in the stored record (older versions kept it there). */
  legacyKey: string;
  /** The console line to write for a damaged record, if any. */
  problem: unknown[] | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function readPrice(value: unknown): number | null | undefined {
  if (value === undefined || value === null) return null;
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : undefined;
}

/** The stored compatible server; a member of the wrong type is dropped and named in `invalid`. */
function readCompatible(stored: unknown, invalid: string[]): CompatibleServer {
  const server = noCompatibleServer();
  if (stored === undefined || stored === null) return server;
  if (!isRecord(stored)) {
    invalid.push("compatible");
    return server;
  }
  const inputPrice = readPrice(stored.inputPrice);
  const outputPrice = readPrice(stored.outputPrice);
  const baseUrl = stored.baseUrl ?? "";
  if (typeof baseUrl !== "string" || inputPrice === undefined || outputPrice === undefined) invalid.push("compatible");
  return {
    baseUrl: typeof baseUrl === "string" ? baseUrl : "",
    inputPrice: inputPrice ?? null,
    outputPrice: outputPrice ?? null,
  };
}

function defaultModels(): ProviderModels {
  return { openai: defaultModelFor("openai"), gemini: defaultModelFor("gemini"), compatible: defaultModelFor("compatible") };
}

/**
 * The models the record keeps for the providers not in force; an empty name is
 * the default. A name that is not text is dropped and named in `invalid`; a
 * provider this version does not know is ignored.
 */
function readOtherModels(stored: unknown, invalid: string[]): Partial<ProviderModels> {
  const models: Partial<ProviderModels> = {};
  if (stored === undefined || stored === null) return models;
  if (!isRecord(stored)) {
    invalid.push("models");
    return models;
  }
  let dropped = false;
  for (const id of PROVIDER_IDS) {
    const name = stored[id];
    if (typeof name === "string") {
      if (name !== "") models[id] = name;
    } else if (name !== undefined) {
      dropped = true;
    }
  }
  if (dropped) invalid.push("models");
  return models;
}

/** The stored action shortcuts; an entry that is not an action id with a shortcut the host takes is dropped. */
function readActionShortcuts(stored: unknown, invalid: string[]): Record<string, string> {
  const shortcuts: Record<string, string> = {};
  if (stored === undefined || stored === null) return shortcuts;
  if (!isRecord(stored)) {
    invalid.push("actionShortcuts");
    return shortcuts;
  }
  let dropped = false;
  for (const [id, shortcut] of Object.entries(stored)) {
    const canonical = typeof shortcut === "string" ? canonicalShortcut(shortcut) : null;
    if (id === "" || canonical === null) dropped = true;
    else shortcuts[id] = canonical;
  }
  if (dropped) invalid.push("actionShortcuts");
  return shortcuts;
}

/**
 * Reads the stored record. Missing or empty members take their defaults; a
 * member of the wrong type is treated as missing, and custom options that are
 * not label/prompt/id texts, or beyond the limit, are dropped, so that a
 * damaged record can never break a view.
 */
export function loadSettings(text: string | null): LoadedSettings {
  const fallback = (problem: unknown[] | null): LoadedSettings => ({
    settings: defaultSettings(),
    models: defaultModels(),
    legacyKey: "",
    problem,
  });
  if (text === null) return fallback(null);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (failure) {
    return fallback(["[useSettings] Failed to parse settings:", failure]);
  }
  if (!isRecord(parsed)) {
    const what = parsed === null ? "null" : Array.isArray(parsed) ? "an array" : `a ${typeof parsed}`;
    return fallback(["[useSettings] Failed to parse settings:", new TypeError(`the stored settings are ${what}`)]);
  }

  const invalid: string[] = [];
  const textMember = (name: string): string => {
    const value = parsed[name];
    if (typeof value === "string") return value;
    if (value !== undefined && value !== null) invalid.push(name);
    return "";
  };
  const provider = textMember("provider") || DEFAULT_PROVIDER;
  const apiKey = textMember("apiKey");
  const modelName = textMember("modelName") || defaultModelFor(provider);
  // The record's own model, as every version reads and writes it, is the one in force.
  const models: ProviderModels = {
    ...defaultModels(),
    ...readOtherModels(parsed.models, invalid),
    [providerIdOf(provider)]: modelName,
  };

  let customOptions: CustomOption[] = [];
  const stored = parsed.customOptions;
  if (Array.isArray(stored)) {
    for (const option of stored) {
      if (
        isRecord(option) &&
        typeof option.label === "string" &&
        typeof option.prompt === "string" &&
        typeof option.id === "string"
      ) {
        customOptions.push({ label: option.label, prompt: option.prompt, id: option.id });
      }
    }
    if (customOptions.length !== stored.length || customOptions.length > MAX_CUSTOM_OPTIONS) invalid.push("customOptions");
    customOptions = customOptions.slice(0, MAX_CUSTOM_OPTIONS);
  } else if (stored !== undefined && stored !== null) {
    invalid.push("customOptions");
  }

  const compatible = readCompatible(parsed.compatible, invalid);
  const streamAnswers = parsed.streamAnswers ?? false;
  if (typeof streamAnswers !== "boolean") invalid.push("streamAnswers");
  const pasteInPlace = parsed.pasteInPlace ?? false;
  if (typeof pasteInPlace !== "boolean") invalid.push("pasteInPlace");
  const actionShortcuts = readActionShortcuts(parsed.actionShortcuts, invalid);

  return {
    settings: {
      provider,
      apiKey,
      modelName,
      customOptions,
      compatible,
      streamAnswers: streamAnswers === true,
      pasteInPlace: pasteInPlace === true,
      actionShortcuts,
    },
    models,
    legacyKey: apiKey,
    problem: invalid.length ? ["[useSettings] Ignored invalid stored settings:", invalid.join(", ")] : null,
  };
}

function holdsSomething(server: CompatibleServer): boolean {
  return server.baseUrl !== "" || server.inputPrice !== null || server.outputPrice !== null;
}

/** The models of the providers not in force that are not their default, or null when there are none. */
function otherModels(provider: string, models: Partial<ProviderModels>): Partial<ProviderModels> | null {
  const inForce = providerIdOf(provider);
  const others: Partial<ProviderModels> = {};
  for (const id of PROVIDER_IDS) {
    const name = models[id];
    if (id !== inForce && name && name !== defaultModelFor(id)) others[id] = name;
  }
  return Object.keys(others).length > 0 ? others : null;
}

/**
 * The stored form: compact JSON without the key, except a legacy key the
 * keyring has not yet confirmed. `modelName` is the model of the provider in
 * force, as earlier versions read it; `models` holds the other providers' own.
 */
export function serializeSettings(settings: Settings, legacyKey = "", models: Partial<ProviderModels> = {}): string {
  const { baseUrl, inputPrice, outputPrice } = settings.compatible;
  const others = otherModels(settings.provider, models);
  return JSON.stringify({
    provider: settings.provider,
    ...(legacyKey ? { apiKey: legacyKey } : {}),
    modelName: settings.modelName,
    ...(others ? { models: others } : {}),
    customOptions: settings.customOptions.map(({ label, prompt, id }) => ({ label, prompt, id })),
    ...(holdsSomething(settings.compatible) ? { compatible: { baseUrl, inputPrice, outputPrice } } : {}),
    // Written only when on, so the record of someone who never turned it on stays as it was.
    ...(settings.streamAnswers ? { streamAnswers: true } : {}),
    ...(settings.pasteInPlace ? { pasteInPlace: true } : {}),
    ...(Object.keys(settings.actionShortcuts).length > 0 ? { actionShortcuts: settings.actionShortcuts } : {}),
  });
}

export interface SettingsSnapshot {
  settings: Settings;
  /** Where the key of the provider in force lives. */
  keyStorage: KeyStorage;
  /** Why the keyring's read of that key failed, until a later request reaches it; null otherwise. */
  keyringProblem: string | null;
}

/** One provider's key and what the keyring is known to hold for it. */
interface KeySlot {
  key: string;
  /** What the keyring holds; null until it has answered. */
  holds: string | null;
  storage: KeyStorage;
  problem: string | null;
  /** The user set the key before the keyring answered: that key wins over the stored one. */
  userChanged: boolean;
  readRequested: boolean;
}

function emptySlot(key = ""): KeySlot {
  return { key, holds: null, storage: "pending", problem: null, userChanged: false, readRequested: false };
}

async function readKey(owner: KeyOwner): Promise<KeyReading> {
  try {
    const reading = await credentials.read(owner);
    if (reading.status === "found" && typeof reading.key !== "string") return { status: "missing" };
    return reading;
  } catch (failure) {
    return { status: "unavailable", reason: messageOf(failure) };
  }
}

/**
 * One view's settings. Each provider has its own model, and its own keyring
 * item, read the first time that provider is in force or asked for;
 * `settings.apiKey` and `settings.modelName` are those of the provider in
 * force. Only a change of a key made through `update` writes the keyring;
 * removal happens only when the keyring is known to hold something, so a
 * keyring that could not be read is never emptied.
 */
export class SettingsStore {
  private readonly state: ExternalStore<SettingsSnapshot>;
  private legacyKey: string;
  private readonly problem: unknown[] | null;
  /** The provider the stored record names: older versions' single key belongs to it. */
  private readonly firstOwner: ProviderId;
  private readonly slots: Record<ProviderId, KeySlot>;
  private readonly models: ProviderModels;
  private keyring: Promise<void> = Promise.resolve();
  private started = false;
  private active = false;

  constructor() {
    const loaded = loadSettings(readStored(SETTINGS_KEY));
    this.firstOwner = providerIdOf(loaded.settings.provider);
    this.slots = { openai: emptySlot(), gemini: emptySlot(), compatible: emptySlot() };
    this.slots[this.firstOwner] = emptySlot(loaded.settings.apiKey);
    this.models = loaded.models;
    this.state = new ExternalStore<SettingsSnapshot>({ settings: loaded.settings, keyStorage: "pending", keyringProblem: null });
    this.legacyKey = loaded.legacyKey;
    this.problem = loaded.problem;
  }

  get subscribe() {
    return this.state.subscribe;
  }

  get getSnapshot() {
    return this.state.getSnapshot;
  }

  private get snapshot(): SettingsSnapshot {
    return this.state.getSnapshot();
  }

  /** Begins the store's life in its view; idempotent, so a remount does not read or log twice. */
  readonly start = (): (() => void) => {
    this.active = true;
    if (!this.started) {
      this.started = true;
      if (this.problem) console.error(...this.problem);
      this.persist();
      this.requestRead(this.firstOwner);
    }
    return () => {
      this.active = false;
    };
  };

  /** Settles once every keyring request issued so far has been answered. */
  keyringSettled(): Promise<void> {
    return this.keyring;
  }

  /** The snapshot once every keyring request issued so far has been answered. */
  readonly settled = async (): Promise<SettingsSnapshot> => {
    await this.keyringSettled();
    return this.snapshot;
  };

  /**
   * The key kept for `provider`, read from the keyring first if it has not been
   * yet: for a form that switches providers before saving.
   */
  readonly keyFor = async (provider: string): Promise<string> => {
    const owner = providerIdOf(provider);
    this.requestRead(owner);
    if (this.slots[owner].storage === "pending") await this.keyringSettled();
    return this.slots[owner].key;
  };

  /** The model kept for `provider`: for a form that switches providers before saving. */
  readonly modelFor = (provider: string): string => this.models[providerIdOf(provider)];

  /**
   * Merges the changes; `apiKey` and `modelName` are the key and model of
   * `provider` when the changes name one, else of the provider in force.
   */
  readonly update = (changes: Partial<Settings>): void => {
    const current = this.snapshot.settings;
    const provider = changes.provider ?? current.provider;
    const owner = providerIdOf(provider);
    const slot = this.slots[owner];
    const keyChanged = changes.apiKey !== undefined && changes.apiKey !== slot.key;
    if (keyChanged) {
      slot.key = changes.apiKey ?? "";
      slot.userChanged = true;
      // The user's own key supersedes the one an older version left in the record.
      if (owner === this.firstOwner) this.dropLegacyKey();
    }
    if (changes.modelName !== undefined) this.models[owner] = changes.modelName;
    this.publish({
      provider,
      apiKey: slot.key,
      modelName: this.models[owner],
      customOptions: changes.customOptions ?? current.customOptions,
      compatible: changes.compatible ?? current.compatible,
      streamAnswers: changes.streamAnswers ?? current.streamAnswers,
      pasteInPlace: changes.pasteInPlace ?? current.pasteInPlace,
      actionShortcuts: changes.actionShortcuts ?? current.actionShortcuts,
    });
    this.requestRead(owner);
    if (keyChanged) this.enqueue(() => this.writeUserKey(owner));
  };

  readonly addCustomOption = (option: { label: string; prompt: string }): boolean => {
    const options = this.snapshot.settings.customOptions;
    if (options.length >= MAX_CUSTOM_OPTIONS) return false;
    // Two additions within one millisecond must not share an id.
    let stamp = Date.now();
    while (options.some((existing) => existing.id === `custom_${stamp}`)) stamp += 1;
    this.publish({
      ...this.snapshot.settings,
      customOptions: [...options, { label: option.label, prompt: option.prompt, id: `custom_${stamp}` }],
    });
    return true;
  };

  readonly updateCustomOption = (id: string, changes: Partial<Pick<CustomOption, "label" | "prompt">>): void => {
    const options = this.snapshot.settings.customOptions;
    if (!options.some((option) => option.id === id)) return;
    this.publish({
      ...this.snapshot.settings,
      customOptions: options.map((option) =>
        option.id === id
          ? { label: changes.label ?? option.label, prompt: changes.prompt ?? option.prompt, id: option.id }
          : option,
      ),
    });
  };

  readonly deleteCustomOption = (id: string): void => {
    const options = this.snapshot.settings.customOptions;
    if (!options.some((option) => option.id === id)) return;
    // Its shortcut goes with it, so the key is free again.
    const { [id]: dropped, ...others } = this.snapshot.settings.actionShortcuts;
    this.publish({
      ...this.snapshot.settings,
      customOptions: options.filter((option) => option.id !== id),
      actionShortcuts: dropped === undefined ? this.snapshot.settings.actionShortcuts : others,
    });
  };

  /** Shows `settings` with the key, its storage and the model of the provider in force; unchanged values keep their identity. */
  private publish(settings: Settings = this.snapshot.settings): void {
    const current = this.snapshot;
    const owner = providerIdOf(settings.provider);
    const slot = this.slots[owner];
    const candidate = { ...settings, apiKey: slot.key, modelName: this.models[owner] };
    const same =
      candidate.provider === current.settings.provider &&
      candidate.apiKey === current.settings.apiKey &&
      candidate.modelName === current.settings.modelName &&
      candidate.customOptions === current.settings.customOptions &&
      candidate.compatible === current.settings.compatible &&
      candidate.streamAnswers === current.settings.streamAnswers &&
      candidate.pasteInPlace === current.settings.pasteInPlace &&
      candidate.actionShortcuts === current.settings.actionShortcuts;
    if (same && slot.storage === current.keyStorage && slot.problem === current.keyringProblem) return;
    this.state.set({ settings: same ? current.settings : candidate, keyStorage: slot.storage, keyringProblem: slot.problem });
    if (!same) this.persist();
  }

  private persist(): void {
    if (this.active) writeStored(SETTINGS_KEY, serializeSettings(this.snapshot.settings, this.legacyKey, this.models));
  }

  private dropLegacyKey(): void {
    if (!this.legacyKey) return;
    this.legacyKey = "";
    this.persist();
  }

  // Keyring requests run one after another, so a user's change always lands after the read of its item.
  private enqueue(task: () => Promise<void>): void {
    this.keyring = this.keyring.then(task).catch(() => undefined);
  }

  private requestRead(owner: ProviderId): void {
    const slot = this.slots[owner];
    if (slot.readRequested) return;
    slot.readRequested = true;
    this.enqueue(() => this.readSlot(owner));
  }

  private async readSlot(owner: ProviderId): Promise<void> {
    const slot = this.slots[owner];
    const reading = await readKey(owner);
    if (reading.status === "unavailable") {
      // Keep whatever key is in force; a legacy key stays in the record until a keyring takes it.
      slot.storage = "memory-only";
      slot.problem = reading.reason || "The system keyring gave no reason";
      this.publish();
      return;
    }
    const found = reading.status === "found" ? reading.key : "";
    slot.holds = found;
    slot.storage = "keyring";
    // A key the user typed before the answer wins; its queued write stores it.
    if (!slot.userChanged) {
      if (found) {
        slot.key = found;
        if (owner === this.firstOwner) this.dropLegacyKey();
      } else if (owner === this.firstOwner) {
        await this.migrateInto(owner);
      }
    }
    this.publish();
  }

  /**
   * Moves the key of older versions into `owner`'s empty item: first the single
   * keyring item, else the record's plain-text key. Each copy is removed only
   * once the keyring confirmed the new item; a failed step leaves everything in
   * place for the next start.
   */
  private async migrateInto(owner: ProviderId): Promise<void> {
    const slot = this.slots[owner];
    const legacy = await readKey(undefined);
    if (slot.userChanged || legacy.status === "unavailable") return;
    const key = legacy.status === "found" && legacy.key ? legacy.key : this.legacyKey;
    if (!key) return;
    slot.key = key;
    this.publish();
    if (!(await this.storeKey(owner, key))) return;
    this.dropLegacyKey();
    if (legacy.status !== "found") return;
    try {
      await credentials.remove(undefined);
    } catch (failure) {
      console.error("[useSettings] Could not remove the API key of an earlier version from the system keyring:", messageOf(failure));
    }
  }

  private async writeUserKey(owner: ProviderId): Promise<void> {
    const slot = this.slots[owner];
    const key = slot.key;
    if (key === slot.holds) return;
    if (key !== "") {
      await this.storeKey(owner, key);
      return;
    }
    // Unknown contents (no answer, or unavailable): never remove what the user could not see.
    if (slot.holds === null) return;
    try {
      await credentials.remove(owner);
      slot.holds = "";
    } catch (failure) {
      console.error("[useSettings] Could not remove the API key from the system keyring:", messageOf(failure));
    }
  }

  private async storeKey(owner: ProviderId, key: string): Promise<boolean> {
    const slot = this.slots[owner];
    try {
      await credentials.store(owner, key);
      slot.holds = key;
      slot.storage = "keyring";
      slot.problem = null;
      return true;
    } catch (failure) {
      console.error("[useSettings] Could not save the API key in the system keyring:", messageOf(failure));
      slot.storage = "memory-only";
      return false;
    } finally {
      this.publish();
    }
  }
}

export interface UseSettings {
  settings: Settings;
  keyStorage: KeyStorage;
  /** The settings once the keyring has answered every request made so far, for work that needs the key. */
  settled: () => Promise<SettingsSnapshot>;
  /** The key kept for a provider, read from the keyring if needed; for the settings form. */
  keyFor: (provider: string) => Promise<string>;
  /** The model kept for a provider; for the settings form. */
  modelFor: (provider: string) => string;
  updateSettings: (changes: Partial<Settings>) => void;
  addCustomOption: (option: { label: string; prompt: string }) => boolean;
  updateCustomOption: (id: string, changes: Partial<Pick<CustomOption, "label" | "prompt">>) => void;
  deleteCustomOption: (id: string) => void;
  maxCustomOptions: number;
}

export function useSettings(): UseSettings {
  const [store] = useState(() => new SettingsStore());
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  useEffect(() => store.start(), [store]);
  return useMemo(
    () => ({
      settings: snapshot.settings,
      keyStorage: snapshot.keyStorage,
      settled: store.settled,
      keyFor: store.keyFor,
      modelFor: store.modelFor,
      updateSettings: store.update,
      addCustomOption: store.addCustomOption,
      updateCustomOption: store.updateCustomOption,
      deleteCustomOption: store.deleteCustomOption,
      maxCustomOptions: MAX_CUSTOM_OPTIONS,
    }),
    [snapshot, store],
  );
}
