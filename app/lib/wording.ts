// Texts that name keys or system settings, in this desktop's words: the
// shortcut is Ctrl+Shift+G and the causes are this desktop's own.

/** A dialog whose content is an introduction, "Please:" and numbered steps. */
export interface StepsDialogText {
  title: string;
  intro: string;
  lead: string;
  steps: readonly string[];
}

export interface Wording {
  /** Key caps of the capture shortcut in the main header. */
  headerKeyCaps: readonly string[];
  /** Success alert in the floating result card. */
  autoCopied: string;
  /** Content of the "No Text Selected" dialog: what was selected is blank. */
  noTextSelected: string;
  /** Transient message when no floating window is open. */
  noFloatingWindow: string;
  /** Error dialog when the copy keystroke could not be sent. */
  copyKeystrokeFailed: { title: string; content: string };
  /** Warning dialog when no text came at all: most often nothing was selected. */
  noTextCaptured: StepsDialogText;
  /** After why a result could not be pasted in place. */
  pasteYourself: string;
}

const LINUX: Wording = {
  headerKeyCaps: ["Ctrl", "Shift", "G"],
  autoCopied: "Text auto-copied! Paste with Ctrl+V in your app",
  noTextSelected: "The selection holds only spaces or line breaks. Please select some text and try again with Ctrl+Shift+G.",
  noFloatingWindow: "No floating assistant window is open. Use Ctrl+Shift+G to create one.",
  copyKeystrokeFailed: {
    title: "Selection Capture Unavailable",
    content: "Parlevo could not send the copy keystroke: the display does not offer the XTEST extension.",
  },
  noTextCaptured: {
    title: "No Text Captured",
    intro: "Parlevo received no text: nothing was selected, or the application did not let the selection be copied.",
    lead: "Please:",
    steps: [
      "Select the text in the other application",
      "Make sure that application lets you copy the selection",
      "Press Ctrl+Shift+G again",
    ],
  },
  pasteYourself: "The result is on the clipboard: paste it with Ctrl+V.",
};

/**
 * Where a Wayland desktop lets Parlevo neither read the selection nor send the copy keystroke,
 * what the user copied before pressing the shortcut is all it can take.
 */
export const copyFirstOnWayland: StepsDialogText = {
  title: "Copy the Text First",
  intro: "This Wayland desktop does not let Parlevo read the selected text or copy it for you.",
  lead: "Please:",
  steps: [
    "Select the text in the other application",
    "Press Ctrl+C to copy it",
    "Press Ctrl+Shift+G (or the shortcut you bound to parlevo --capture)",
  ],
};

export const wording: Wording = LINUX;
