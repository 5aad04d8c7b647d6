import type { BackgroundState } from "./operations";
import { call } from "./transport";

/** How Parlevo runs when its window is closed, and whether it starts at login; kept by the host. */
export type { BackgroundState };

export const background = {
  read: () => call("background.get"),
  /** Changes either; resolves the state as the host now keeps it. */
  change: (changes: Partial<BackgroundState>) => call("background.set", { ...changes }),
};
