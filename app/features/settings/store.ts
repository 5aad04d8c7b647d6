import { useEffect, useMemo, useState, useSyncExternalStore } from "react";

import { ExternalStore } from "../../lib/externalStore";
import {
  credentials,
  hostSettings,
  type CompatibleServer,
  type KeyState,
  type ProviderId,
  type Settings,
  type SettingsChanges,
  type SettingsState,
} from "../../lib/host";
import { messageOf } from "../../lib/messageOf";
import { pageRecordsMoved } from "../../lib/pageRecords";
import { MAX_CUSTOM_OPTIONS, type CustomOption } from "./catalog";
import { DEFAULT_PROVIDER, defaultModelFor, providerIdOf } from "./providers";

export type { CompatibleServer, KeyState, Settings, SettingsChanges };

export function noCompatibleServer(): CompatibleServer {
  return { baseUrl: "", inputPrice: null, outputPrice: null };
}

/** What a view shows until the host has sent its settings. */
export function defaultSettings(): Settings {
  return {
    provider: DEFAULT_PROVIDER,
    modelName: defaultModelFor(DEFAULT_PROVIDER),
    models: { openai: defaultModelFor("openai"), gemini: defaultModelFor("gemini"), compatible: defaultModelFor("compatible") },
    customOptions: [],
    compatible: noCompatibleServer(),
    streamAnswers: false,
    pasteInPlace: false,
    actionShortcuts: {},
  };
}

function noKeys(): Record<ProviderId, KeyState> {
  const none = (): KeyState => ({ stored: false, lastFour: "", storage: "keyring", problem: null });
  return { openai: none(), gemini: none(), compatible: none() };
}

export interface SettingsSnapshot extends SettingsState {
  /** False until the host has sent its state, or could not. */
  loaded: boolean;
}

/** The key state of the provider in force. */
export function keyInForce({ settings, keys }: SettingsState): KeyState {
  return keys[providerIdOf(settings.provider)];
}

/** The settings with `changes` made as the host makes them, so a change shows before it answers. */
export function withChanges(settings: Settings, changes: SettingsChanges): Settings {
  const provider = changes.provider ?? settings.provider;
  const owner = providerIdOf(provider);
  const models = changes.modelName === undefined ? settings.models : { ...settings.models, [owner]: changes.modelName };
  return {
    provider,
    modelName: models[owner],
    models,
    customOptions: changes.customOptions ?? settings.customOptions,
    compatible: changes.compatible ?? settings.compatible,
    streamAnswers: changes.streamAnswers ?? settings.streamAnswers,
    pasteInPlace: changes.pasteInPlace ?? settings.pasteInPlace,
    actionShortcuts: changes.actionShortcuts ?? settings.actionShortcuts,
  };
}

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/**
 * `next`, with each member equal to `previous`'s taken from `previous`, and `previous` itself
 * when all are: a state the host sends again leaves the views' effects alone.
 */
function sharing<T extends object>(next: T, previous: T): T {
  const members = Object.keys(next) as (keyof T)[];
  let changed = members.length !== Object.keys(previous).length;
  const result = { ...next };
  for (const member of members) {
    if (same(next[member], previous[member])) result[member] = previous[member];
    else changed = true;
  }
  return changed ? result : previous;
}

/**
 * One view's copy of the settings and key states the host keeps: read once the page's own
 * records are in the host's keeping, kept current by the host's word of every change. A change
 * this view sends shows at once, over the host's state, until the host has answered it.
 */
export class SettingsStore {
  private readonly state = new ExternalStore<SettingsSnapshot>({ settings: defaultSettings(), keys: noKeys(), loaded: false });
  /** The host's latest word; null until it has sent one, and meanwhile what the view shows under its changes. */
  private host: SettingsState | null = null;
  private readonly shownFirst: SettingsState = this.state.getSnapshot();
  /** Changes sent and not yet answered, in the order sent. */
  private readonly pending: SettingsChanges[] = [];
  private reading: Promise<void> | null = null;
  private unreadable = false;

  get subscribe() {
    return this.state.subscribe;
  }

  get getSnapshot() {
    return this.state.getSnapshot;
  }

  private get snapshot(): SettingsSnapshot {
    return this.state.getSnapshot();
  }

  /** Listens to the host's changes while the view lives; the first start reads the state. */
  readonly start = (): (() => void) => {
    const stop = hostSettings.onChanged(this.take);
    this.reading ??= this.read();
    return stop;
  };

  /** The snapshot once the host has sent its state (or could not). */
  readonly settled = async (): Promise<SettingsSnapshot> => {
    this.reading ??= this.read();
    await this.reading;
    return this.snapshot;
  };

  private async read(): Promise<void> {
    await pageRecordsMoved();
    try {
      this.take(await hostSettings.read());
    } catch (failure) {
      console.error("[settings] Could not read the settings from the Parlevo host:", messageOf(failure));
      this.unreadable = true;
      this.publish();
    }
  }

  private readonly take = (state: SettingsState): void => {
    this.host = state;
    this.publish();
  };

  private publish(): void {
    const current = this.snapshot;
    const base = this.host ?? this.shownFirst;
    const settings = sharing(this.pending.reduce(withChanges, base.settings), current.settings);
    const keys = sharing(base.keys, current.keys);
    const loaded = this.host !== null || this.unreadable;
    if (settings !== current.settings || keys !== current.keys || loaded !== current.loaded) {
      this.state.set({ settings, keys, loaded });
    }
  }

  /** Sends the changes; rejects with the host's sentence, and then nothing has changed. */
  readonly update = async (changes: SettingsChanges): Promise<void> => {
    const change = { ...changes };
    this.pending.push(change);
    this.publish();
    try {
      this.host = await hostSettings.update(change);
    } finally {
      this.pending.splice(this.pending.indexOf(change), 1);
      this.publish();
    }
  };

  readonly setKey = async (provider: ProviderId, key: string): Promise<void> => {
    this.take(await credentials.set(provider, key));
  };

  readonly clearKey = async (provider: ProviderId): Promise<void> => {
    this.take(await credentials.clear(provider));
  };

  /** False, sending nothing, when the user already has the most options allowed. */
  readonly addCustomOption = async (option: { label: string; prompt: string }): Promise<boolean> => {
    const options = this.snapshot.settings.customOptions;
    if (options.length >= MAX_CUSTOM_OPTIONS) return false;
    // Two additions within one millisecond must not share an id.
    let stamp = Date.now();
    while (options.some((existing) => existing.id === `custom_${stamp}`)) stamp += 1;
    await this.update({ customOptions: [...options, { label: option.label, prompt: option.prompt, id: `custom_${stamp}` }] });
    return true;
  };

  readonly updateCustomOption = async (id: string, changes: Partial<Pick<CustomOption, "label" | "prompt">>): Promise<void> => {
    const options = this.snapshot.settings.customOptions;
    if (!options.some((option) => option.id === id)) return;
    await this.update({
      customOptions: options.map((option) =>
        option.id === id
          ? { label: changes.label ?? option.label, prompt: changes.prompt ?? option.prompt, id: option.id }
          : option,
      ),
    });
  };

  readonly deleteCustomOption = async (id: string): Promise<void> => {
    const { customOptions, actionShortcuts } = this.snapshot.settings;
    if (!customOptions.some((option) => option.id === id)) return;
    // Its shortcut goes with it, so the key is free again.
    const { [id]: dropped, ...others } = actionShortcuts;
    await this.update({
      customOptions: customOptions.filter((option) => option.id !== id),
      ...(dropped === undefined ? {} : { actionShortcuts: others }),
    });
  };
}

export interface UseSettings {
  settings: Settings;
  /** What the host says about each provider's key. */
  keys: Record<ProviderId, KeyState>;
  /** False until the host has sent its state. */
  loaded: boolean;
  /** The snapshot once the host has sent its state, for work started before it arrived. */
  settled: () => Promise<SettingsSnapshot>;
  /** Each change rejects with the host's sentence when the host refused it. */
  updateSettings: (changes: SettingsChanges) => Promise<void>;
  setKey: (provider: ProviderId, key: string) => Promise<void>;
  clearKey: (provider: ProviderId) => Promise<void>;
  addCustomOption: (option: { label: string; prompt: string }) => Promise<boolean>;
  updateCustomOption: (id: string, changes: Partial<Pick<CustomOption, "label" | "prompt">>) => Promise<void>;
  deleteCustomOption: (id: string) => Promise<void>;
  maxCustomOptions: number;
}

export function useSettings(): UseSettings {
  const [store] = useState(() => new SettingsStore());
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  useEffect(() => store.start(), [store]);
  return useMemo(
    () => ({
      settings: snapshot.settings,
      keys: snapshot.keys,
      loaded: snapshot.loaded,
      settled: store.settled,
      updateSettings: store.update,
      setKey: store.setKey,
      clearKey: store.clearKey,
      addCustomOption: store.addCustomOption,
      updateCustomOption: store.updateCustomOption,
      deleteCustomOption: store.deleteCustomOption,
      maxCustomOptions: MAX_CUSTOM_OPTIONS,
    }),
    [snapshot, store],
  );
}
