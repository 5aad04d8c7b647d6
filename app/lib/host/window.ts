import { windowParameter } from "./protocol";
import { callShell } from "./transport";

export interface WindowOptions {
  label: string;
  /** Page of the view layer, e.g. protocol.indexPage. */
  url: string;
  title: string;
  width: number;
  height: number;
  alwaysOnTop?: boolean;
  decorations?: boolean;
  resizable?: boolean;
  skipTaskbar?: boolean;
  center?: boolean;
  visible?: boolean;
  focus?: boolean;
}

/** A window of this application, addressed by its label. */
export class HostWindow {
  constructor(readonly label: string) {}

  close(): Promise<void> {
    return callShell("window.close", { label: this.label });
  }
  focus(): Promise<void> {
    return callShell("window.focus", { label: this.label });
  }
  show(): Promise<void> {
    return callShell("window.show", { label: this.label });
  }
  hide(): Promise<void> {
    return callShell("window.hide", { label: this.label });
  }
  setAlwaysOnTop(alwaysOnTop: boolean): Promise<void> {
    return callShell("window.setAlwaysOnTop", { label: this.label, alwaysOnTop });
  }
}

/** The label the host gave the window this view runs in. */
export function currentWindowLabel(): string {
  return new URLSearchParams(window.location.search).get(windowParameter) ?? "";
}

export function currentWindow(): HostWindow {
  return new HostWindow(currentWindowLabel());
}

export async function listWindows(): Promise<string[]> {
  return callShell<string[]>("window.list");
}

/** The window with this label, or null when none is open. */
export async function getWindowByLabel(label: string): Promise<HostWindow | null> {
  const labels = await listWindows();
  return labels.includes(label) ? new HostWindow(label) : null;
}

/**
 * Has the host load a hidden window with this definition ahead of time; a later
 * createWindow with the same definition then only shows it.
 */
export function prepareWindow(options: WindowOptions): Promise<void> {
  return callShell("window.prepare", { ...options });
}

/** Resolves once the window exists; rejects when it cannot be created. */
export async function createWindow(options: WindowOptions): Promise<HostWindow> {
  await callShell("window.create", { ...options });
  return new HostWindow(options.label);
}
