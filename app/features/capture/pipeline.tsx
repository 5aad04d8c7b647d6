import type { App } from "antd";
import type { ReactNode } from "react";

import {
  app,
  clipboard,
  createWindow,
  currentWindowLabel,
  getWindowByLabel,
  invoke,
  prepareWindow,
  protocol,
  type WindowOptions,
} from "../../lib/host";
import { sentence } from "../../lib/messageOf";
import { copyFirstOnWayland, wording, type StepsDialogText } from "../../lib/wording";
import { COMPATIBLE_PROVIDER, keyInForce, type SettingsSnapshot } from "../settings";

export type ModalApi = ReturnType<typeof App.useApp>["modal"];
export type MessageApi = ReturnType<typeof App.useApp>["message"];

export interface CaptureDeps {
  /** The settings once the host has sent them, so a key not known yet is not taken for none. */
  settledSettings: () => Promise<SettingsSnapshot>;
  openSettings: () => void;
  modal: ModalApi;
  message: MessageApi;
}

export const FLOATING_LABEL = protocol.floatingLabel;
export const HANDOFF_KEY = "floating-selected-text";
/** The id of the action a one-key shortcut asks the floating window to run on the handed text. */
export const HANDOFF_ACTION_KEY = "floating-action";
/** Late enough to stay out of the main window's first paint. */
export const PREPARE_AFTER_START_MS = 1000;
/**
 * The next spare window shares a web process with the one just shown, so it
 * loads only once that one has settled.
 */
export const PREPARE_AFTER_CAPTURE_MS = 1500;

export const FLOATING_WINDOW: WindowOptions = {
  label: FLOATING_LABEL,
  url: "/floating.html",
  title: "Parlevo",
  width: 600,
  height: 700,
  alwaysOnTop: true,
  decorations: true,
  resizable: true,
  skipTaskbar: true,
  center: true,
  visible: true,
  focus: true,
};

/** The host's exact failure for a selection beyond its size cap. */
export const SELECTION_TOO_LARGE = "The selected text is too large";

export const TOO_LARGE_DIALOG = {
  title: "Selection Too Large",
  content: "The selected text is too long for Parlevo to enhance. Please select a shorter text and try again.",
};

export const KEY_REQUIRED = {
  title: "API Key Required",
  content: "Please configure your API key in settings first.",
};

export const SERVER_REQUIRED = {
  title: "Server Required",
  content: "Please connect your OpenAI-compatible server in settings first.",
};

/** For a key that could not be read, as opposed to one the keyring says it does not hold. */
export function keyringUnavailable(reason: string): { title: string; content: string } {
  return {
    title: "System Keyring Unavailable",
    content:
      `Parlevo could not read your API key from the system keyring. ${sentence(reason)} ` +
      "Make sure the keyring is running and unlocked, then try again. A key entered in Settings meanwhile lasts until Parlevo quits.",
  };
}

export const HANDOFF_FAILED = {
  title: "Could Not Open Floating Window",
  content:
    "The selected text could not be handed to the floating window because the app's storage is full or unavailable. Please select a shorter text and try again.",
};

const isBlank = (text: string) => text.trim() === "";

/** What the host's copy keystroke brought: the copied text, or why there is none. */
export type CopyAnswer = { text: string } | { miss: string };

export function StepsContent({ text }: { text: StepsDialogText }): ReactNode {
  return (
    <div>
      <p>{text.intro}</p>
      <p style={{ marginTop: 12 }}>{text.lead}</p>
      <ol style={{ marginTop: 8, paddingLeft: 20 }}>
        {text.steps.map((step) => (
          <li key={step}>{step}</li>
        ))}
      </ol>
    </div>
  );
}

async function onX11(): Promise<boolean> {
  try {
    return (await app.captureRoute()) === "x11";
  } catch {
    return true;
  }
}

async function readCopiedBeforehand(modal: ModalApi): Promise<string | null> {
  let copied = "";
  try {
    copied = await clipboard.readText();
  } catch {
    // Nothing the page can read: the dialog says what works.
  }
  if (typeof copied !== "string" || isBlank(copied)) {
    modal.warning({ title: copyFirstOnWayland.title, content: <StepsContent text={copyFirstOnWayland} /> });
    return null;
  }
  return copied;
}

async function readSelection(modal: ModalApi): Promise<string | null> {
  try {
    const selected = await invoke<unknown>("get_selected_text");
    return typeof selected === "string" ? selected : "";
  } catch (failure) {
    // The copy keystroke would only fetch the same oversized text through the clipboard.
    if (failure instanceof Error && failure.message === SELECTION_TOO_LARGE) {
      modal.info({ title: TOO_LARGE_DIALOG.title, content: TOO_LARGE_DIALOG.content });
      return null;
    }
    // Nothing readable as selected: the copy keystroke below may still bring it.
  }
  // The host sends the copy keystroke and sees the copy arrive; on a miss it wrote nothing, so
  // the user's clipboard is as it was.
  let copy: CopyAnswer = { miss: protocol.copyMissUnavailable };
  try {
    copy = await invoke<CopyAnswer>("copy_selected_text");
  } catch {
    // Counts as no way to copy.
  }
  if ("text" in copy && typeof copy.text === "string" && !isBlank(copy.text)) return copy.text;
  const miss = "miss" in copy ? copy.miss : protocol.copyMissNothing;
  if (miss === protocol.copyMissTooLarge) {
    modal.info({ title: TOO_LARGE_DIALOG.title, content: TOO_LARGE_DIALOG.content });
    return null;
  }
  if (miss === protocol.copyMissUnavailable) {
    // A Wayland desktop may refuse the keystroke: then what the user copied beforehand is the capture.
    if (!(await onX11())) return readCopiedBeforehand(modal);
    modal.error({ title: wording.copyKeystrokeFailed.title, content: wording.copyKeystrokeFailed.content });
    return null;
  }
  modal.warning({ title: wording.noTextCaptured.title, content: <StepsContent text={wording.noTextCaptured} /> });
  return null;
}

/** Drops the hand-off a window never took, unless a later capture has replaced it. */
function withdrawHandoff(text: string, actionId: string | undefined): void {
  try {
    if (localStorage.getItem(HANDOFF_KEY) !== text) return;
    localStorage.removeItem(HANDOFF_KEY);
    if (actionId !== undefined && localStorage.getItem(HANDOFF_ACTION_KEY) === actionId) localStorage.removeItem(HANDOFF_ACTION_KEY);
  } catch {
    // Nothing else reads it until the next capture overwrites it.
  }
}

async function capture({ settledSettings, openSettings, modal }: CaptureDeps, actionId?: string): Promise<void> {
  if (currentWindowLabel() === FLOATING_LABEL) return;
  const state = await settledSettings();
  const { settings } = state;
  const key = keyInForce(state);
  // The user's own server may need no key, but it needs an address.
  if (settings.provider === COMPATIBLE_PROVIDER) {
    if (isBlank(settings.compatible.baseUrl)) {
      modal.warning({ title: SERVER_REQUIRED.title, content: SERVER_REQUIRED.content });
      openSettings();
      return;
    }
  } else if (!key.stored) {
    if (key.problem !== null) {
      modal.warning(keyringUnavailable(key.problem));
      return;
    }
    modal.warning({ title: KEY_REQUIRED.title, content: KEY_REQUIRED.content });
    openSettings();
    return;
  }

  let open = null;
  try {
    open = await getWindowByLabel(FLOATING_LABEL);
  } catch {
    // Counts as none.
  }
  if (open) {
    try {
      await open.close();
    } catch {
      // Going on is better than refusing to capture.
    }
  }

  // Noted while the user's application still has the focus, before the floating window takes it.
  const remembered = settings.pasteInPlace
    ? invoke("remember_paste_target").catch(() => {
        // The paste then says it does not know where to go.
      })
    : undefined;
  const text = await readSelection(modal);
  await remembered;
  if (text === null) return;
  if (isBlank(text)) {
    modal.info({ title: "No Text Selected", content: wording.noTextSelected });
    return;
  }

  try {
    // The action first: a hidden window takes the hand-off when the text arrives.
    if (actionId === undefined) localStorage.removeItem(HANDOFF_ACTION_KEY);
    else localStorage.setItem(HANDOFF_ACTION_KEY, actionId);
    localStorage.setItem(HANDOFF_KEY, text);
  } catch {
    // An empty window that looks as if it worked would be worse than saying so.
    modal.error({ title: HANDOFF_FAILED.title, content: HANDOFF_FAILED.content });
    return;
  }

  createWindow(FLOATING_WINDOW).then(
    () => setTimeout(prepareFloatingWindow, PREPARE_AFTER_CAPTURE_MS),
    () => {
      withdrawHandoff(text, actionId);
      modal.error({ title: "Window Creation Failed", content: "Failed to create floating window. Please try again." });
    },
  );
}

/**
 * Has the host load the next floating window out of sight, so a capture only
 * has to show it. Without a spare the window is made from scratch, so a host
 * that cannot prepare one is not worth a word.
 */
export function prepareFloatingWindow(): void {
  prepareWindow(FLOATING_WINDOW).catch(() => undefined);
}

let capturing = false;

/**
 * The capture shortcut's callback, and an action's own shortcut's with that action's id:
 * never fails, every failure ends in a dialog or is dropped.
 */
export async function captureSelectedText(deps: CaptureDeps, actionId?: string): Promise<void> {
  // One capture at a time: a press while one runs (the user's, or one that Parlevo's own
  // keystrokes set off) is dropped.
  if (capturing) return;
  capturing = true;
  try {
    await capture(deps, actionId);
  } catch {
    // Dialog calls themselves failing leave nothing to tell the user with.
  } finally {
    capturing = false;
  }
}


/** Brings an open floating window to the front, or says there is none. */
export async function showFloatingAssistant(deps: Partial<CaptureDeps> & Pick<CaptureDeps, "message">): Promise<void> {
  try {
    const open = await getWindowByLabel(FLOATING_LABEL).catch(() => null);
    if (open) {
      await open.focus();
      await open.show();
      await open.setAlwaysOnTop(true);
      return;
    }
    deps.message.info({ content: wording.noFloatingWindow, duration: 2 });
  } catch {
    // Dropped: the window may have closed in between.
  }
}
