import { describe, expect, it } from "vitest";

import { wording } from "./wording";

describe("wording", () => {
  it("names the Linux keys and causes", () => {
    expect(wording).toEqual({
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
    });
  });
});
