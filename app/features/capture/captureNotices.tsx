import type { App } from "antd";
import type { ReactNode } from "react";

import type { CaptureNotice } from "../../lib/host";
import { sentence } from "../../lib/messageOf";
import { GnomeShortcutSetup, useDesktopShortcuts } from "../settings";
import { copyFirstOnWayland, wording, type StepsDialogText } from "../../lib/wording";
import type { SetupNotice } from "./useSetupNotice";

export type ModalApi = ReturnType<typeof App.useApp>["modal"];
export type MessageApi = ReturnType<typeof App.useApp>["message"];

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

export const NO_TEXT_SELECTED = { title: "No Text Selected", content: wording.noTextSelected };

export const WINDOW_FAILED = {
  title: "Window Creation Failed",
  content: "Failed to create floating window. Please try again.",
};

/** For a key that could not be read, as opposed to one the keyring says it does not hold. */
export function keyringUnavailable(reason: string): { title: string; content: string } {
  return {
    title: "System Keyring Unavailable",
    content:
      `Parlevo could not read your API key from the system keyring. ${reason === "" ? "" : `${sentence(reason)} `}` +
      "Make sure the keyring is running and unlocked, then try again. A key entered in Settings meanwhile lasts until Parlevo quits.",
  };
}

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

/** Where the desktop's own shortcuts can run Parlevo and are not set up yet: the one click that does it. */
function SetUpShortcuts() {
  const setup = useDesktopShortcuts();
  return <GnomeShortcutSetup setup={setup} setUpOnly />;
}

// A capture that cannot work may be the first, run by hand before any shortcut was set up.
const stepsWithSetup = (text: StepsDialogText) => ({
  title: text.title,
  content: (
    <div>
      <StepsContent text={text} />
      <SetUpShortcuts />
    </div>
  ),
});

export interface NoticeApis {
  modal: ModalApi;
  message: MessageApi;
  setup: SetupNotice;
}

/**
 * Says why a capture ended without text, in the dialog the main window shows for it; the host
 * has brought the window forward, and asks for the settings itself where they are what is missing.
 */
export function showCaptureNotice({ kind, reason }: CaptureNotice, { modal, message, setup }: NoticeApis): void {
  switch (kind) {
    case "tooLarge":
      return void modal.info(TOO_LARGE_DIALOG);
    case "keyRequired":
      return setup.show(KEY_REQUIRED);
    case "serverRequired":
      return setup.show(SERVER_REQUIRED);
    case "keyringUnavailable":
      return void modal.warning(keyringUnavailable(reason ?? ""));
    case "copyKeystrokeFailed":
      return void modal.error(wording.copyKeystrokeFailed);
    case "copyFirst":
      return void modal.warning(stepsWithSetup(copyFirstOnWayland));
    case "noTextCaptured":
      return void modal.warning(stepsWithSetup(wording.noTextCaptured));
    case "noTextSelected":
      return void modal.info(NO_TEXT_SELECTED);
    case "windowFailed":
      return void modal.error(WINDOW_FAILED);
    case "noFloatingWindow":
      return void message.info({ content: wording.noFloatingWindow, duration: 2 });
  }
}
