import { useEffect, useMemo, useState, useSyncExternalStore } from "react";

import { ExternalStore } from "../../lib/externalStore";
import { credentials, type KeyReading } from "../../lib/host";
import { messageOf } from "../../lib/messageOf";
import { readStored, writeStored } from "../../lib/storage";
import { MAX_CUSTOM_OPTIONS, type CustomOption } from "./catalog";
import { DEFAULT_PROVIDER, defaultModelFor } from "./providers";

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
  apiKey: string;
  modelName: string;
  customOptions: CustomOption[];
  compatible: CompatibleServer;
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
  };
}

export interface LoadedSettings {
  settings: Settings;
  /** A key found as plain text in the stored record (older versions kept it there). */
  legacyKey: string;
  /** The console line to write for a damaged record, if any. */
  problem: unknown[] | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Reads the stored record. Missing or empty members take their defaults; a
 * member of the wrong type is treated as missing, and custom options that are
 * not label/prompt/id texts, or beyond the limit, are dropped, so that a
 * damaged record can never break a view.
 */
export function loadSettings(text: string | null): LoadedSettings {
  const fallback = (problem: unknown[] | null): LoadedSettings => ({ settings: defaultSettings(), legacyKey: "", problem });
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

  return {
    settings: { provider, apiKey, modelName, customOptions, compatible: noCompatibleServer() },
    legacyKey: apiKey,
    problem: invalid.length ? ["[useSettings] Ignored invalid stored settings:", invalid.join(", ")] : null,
  };
}

/** The stored form: compact JSON without the key, except a legacy key the keyring has not yet confirmed. */
export function serializeSettings(settings: Settings, legacyKey = ""): string {
  return JSON.stringify({
    provider: settings.provider,
    ...(legacyKey ? { apiKey: legacyKey } : {}),
    modelName: settings.modelName,
    customOptions: settings.customOptions.map(({ label, prompt, id }) => ({ label, prompt, id })),
  });
}

export interface SettingsSnapshot {
  settings: Settings;
  keyStorage: KeyStorage;
  /** Why the keyring's first read failed, until a later request reaches it; null otherwise. */
  keyringProblem: string | null;
}

/**
 * One view's settings. Only a change of the key made through `update` writes
 * the keyring; removal happens only when the keyring is known to hold
 * something, so a keyring that could not be read is never emptied.
 */
export class SettingsStore {
  private readonly state: ExternalStore<SettingsSnapshot>;
  private legacyKey: string;
  private readonly problem: unknown[] | null;
  /** What the keyring is known to hold; null until it has answered. */
  private keyringHolds: string | null = null;
  private userChangedKey = false;
  private keyring: Promise<void> = Promise.resolve();
  private started = false;
  private active = false;

  constructor() {
    const loaded = loadSettings(readStored(SETTINGS_KEY));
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
      this.enqueue(() => this.readKeyring());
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

  readonly update = (changes: Partial<Settings>): void => {
    const current = this.snapshot.settings;
    const next: Settings = {
      provider: changes.provider ?? current.provider,
      apiKey: changes.apiKey ?? current.apiKey,
      modelName: changes.modelName ?? current.modelName,
      customOptions: changes.customOptions ?? current.customOptions,
      compatible: changes.compatible ?? current.compatible,
    };
    if (
      next.provider === current.provider &&
      next.apiKey === current.apiKey &&
      next.modelName === current.modelName &&
      next.customOptions === current.customOptions &&
      next.compatible === current.compatible
    ) {
      return;
    }
    const keyChanged = next.apiKey !== current.apiKey;
    if (keyChanged) {
      this.userChangedKey = true;
      // The user's own key supersedes the one an older version left in the record.
      this.legacyKey = "";
    }
    this.setSettings(next);
    if (keyChanged) this.enqueue(() => this.writeUserKey());
  };

  readonly addCustomOption = (option: { label: string; prompt: string }): boolean => {
    const options = this.snapshot.settings.customOptions;
    if (options.length >= MAX_CUSTOM_OPTIONS) return false;
    // Two additions within one millisecond must not share an id.
    let stamp = Date.now();
    while (options.some((existing) => existing.id === `custom_${stamp}`)) stamp += 1;
    this.setSettings({
      ...this.snapshot.settings,
      customOptions: [...options, { label: option.label, prompt: option.prompt, id: `custom_${stamp}` }],
    });
    return true;
  };

  readonly updateCustomOption = (id: string, changes: Partial<Pick<CustomOption, "label" | "prompt">>): void => {
    const options = this.snapshot.settings.customOptions;
    if (!options.some((option) => option.id === id)) return;
    this.setSettings({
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
    this.setSettings({ ...this.snapshot.settings, customOptions: options.filter((option) => option.id !== id) });
  };

  private setSettings(settings: Settings, keyStorage = this.snapshot.keyStorage): void {
    this.state.set({ ...this.snapshot, settings, keyStorage });
    this.persist();
  }

  private setKeyStorage(keyStorage: KeyStorage, keyringProblem = this.snapshot.keyringProblem): void {
    if (this.snapshot.keyStorage === keyStorage && this.snapshot.keyringProblem === keyringProblem) return;
    this.state.set({ ...this.snapshot, keyStorage, keyringProblem });
  }

  private persist(): void {
    if (this.active) writeStored(SETTINGS_KEY, serializeSettings(this.snapshot.settings, this.legacyKey));
  }

  // Keyring requests run one after another, so a user's change always lands after the first read.
  private enqueue(task: () => Promise<void>): void {
    this.keyring = this.keyring.then(task).catch(() => undefined);
  }

  private async readKeyring(): Promise<void> {
    let reading: KeyReading;
    try {
      reading = await credentials.read(undefined);
    } catch (failure) {
      reading = { status: "unavailable", reason: messageOf(failure) };
    }
    if (reading.status === "unavailable") {
      // Keep whatever key is in force; a legacy key stays in the record until a keyring takes it.
      this.setKeyStorage("memory-only", reading.reason || "The system keyring gave no reason");
      return;
    }
    const found = reading.status === "found" && typeof reading.key === "string" ? reading.key : "";
    this.keyringHolds = found;
    if (this.userChangedKey) {
      // The user typed a key before the keyring answered; the queued write stores it.
      this.setKeyStorage("keyring");
      return;
    }
    if (found) {
      this.legacyKey = "";
      this.setSettings({ ...this.snapshot.settings, apiKey: found }, "keyring");
      return;
    }
    if (this.legacyKey) {
      if (await this.storeKey(this.legacyKey)) {
        this.legacyKey = "";
        this.persist();
      }
      return;
    }
    this.setKeyStorage("keyring");
  }

  private async writeUserKey(): Promise<void> {
    const key = this.snapshot.settings.apiKey;
    if (key === this.keyringHolds) return;
    if (key !== "") {
      await this.storeKey(key);
      return;
    }
    // Unknown contents (no answer, or unavailable): never remove what the user could not see.
    if (this.keyringHolds === null) return;
    try {
      await credentials.remove(undefined);
      this.keyringHolds = "";
    } catch (failure) {
      console.error("[useSettings] Could not remove the API key from the system keyring:", messageOf(failure));
    }
  }

  private async storeKey(key: string): Promise<boolean> {
    try {
      await credentials.store(undefined, key);
      this.keyringHolds = key;
      this.setKeyStorage("keyring", null);
      return true;
    } catch (failure) {
      console.error("[useSettings] Could not save the API key in the system keyring:", messageOf(failure));
      this.setKeyStorage("memory-only");
      return false;
    }
  }
}

export interface UseSettings {
  settings: Settings;
  keyStorage: KeyStorage;
  /** The settings once the keyring has answered every request made so far, for work that needs the key. */
  settled: () => Promise<SettingsSnapshot>;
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
      updateSettings: store.update,
      addCustomOption: store.addCustomOption,
      updateCustomOption: store.updateCustomOption,
      deleteCustomOption: store.deleteCustomOption,
      maxCustomOptions: MAX_CUSTOM_OPTIONS,
    }),
    [snapshot, store],
  );
}
