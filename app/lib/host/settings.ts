import type { ProviderId, SettingsChanges, SettingsState } from "./operations";
import { call, onHostEvent } from "./transport";

/** The settings and key states after a change, whichever window made it, to every open view. */
export const settingsChangedEvent = "settings.changed";

export const hostSettings = {
  read: () => call("settings.get"),
  /** Resolves the state with the changes made; rejects with the host's sentence, nothing changed. */
  update: (changes: SettingsChanges) => call("settings.update", { changes }),
  /** Runs `listener` with the state after every change; returns the unsubscribe. */
  onChanged: (listener: (state: SettingsState) => void) =>
    onHostEvent(settingsChangedEvent, (payload) => listener(payload as SettingsState)),
};

export const credentials = {
  /** Keeps the provider's key in the keyring (in memory when there is none); resolves the state with it. */
  set: (provider: ProviderId, key: string) => call("credentials.set", { provider, key }),
  /** Forgets the provider's key; resolves the state without it. */
  clear: (provider: ProviderId) => call("credentials.clear", { provider }),
};
