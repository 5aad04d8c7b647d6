import { callShell } from "./transport";

/** How Parlevo runs when its window is closed, and whether it starts at login; kept by the host. */
export interface BackgroundState {
  keepRunning: boolean;
  startAtLogin: boolean;
}

export const background = {
  read: () => callShell<BackgroundState>("background.get"),
  /** Changes either; resolves the state as the host now keeps it. */
  change: (changes: Partial<BackgroundState>) => callShell<BackgroundState>("background.set", { ...changes }),
};
