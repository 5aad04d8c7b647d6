import { windowParameter } from "./protocol";
import type { WindowOptions } from "./operations";
import { call } from "./transport";

/** A window's definition; its `url` is a page of the view layer, e.g. protocol.indexPage. */
export type { WindowOptions };

/** A window of this application, addressed by its label. */
export class HostWindow {
  constructor(readonly label: string) {}

  async close(): Promise<void> {
    await call("window.close", { label: this.label });
  }
  async focus(): Promise<void> {
    await call("window.focus", { label: this.label });
  }
  async show(): Promise<void> {
    await call("window.show", { label: this.label });
  }
  async hide(): Promise<void> {
    await call("window.hide", { label: this.label });
  }
  async setAlwaysOnTop(alwaysOnTop: boolean): Promise<void> {
    await call("window.setAlwaysOnTop", { label: this.label, alwaysOnTop });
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
  return call("window.list");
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
export async function prepareWindow(options: WindowOptions): Promise<void> {
  await call("window.prepare", { ...options });
}

/** Resolves once the window exists; rejects when it cannot be created. */
export async function createWindow(options: WindowOptions): Promise<HostWindow> {
  await call("window.create", { ...options });
  return new HostWindow(options.label);
}
