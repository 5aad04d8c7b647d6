import { describe, expect, it } from "vitest";

import { detectPlatform, wordingFor } from "./wording";

describe("platform", () => {
  it.each([
    [{ platform: "MacIntel", userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15" }, "macos"],
    [{ platform: "", userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)" }, "macos"],
    [{ platform: "Linux x86_64", userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15" }, "linux"],
    [{ platform: "", userAgent: "" }, "linux"],
  ])("%j runs as %s", (nav, expected) => {
    expect(detectPlatform(nav)).toBe(expected);
  });
});

describe("wording", () => {
  it("keeps the macOS texts verbatim", () => {
    expect(wordingFor("macos")).toEqual({
      headerKeyCaps: ["⌘", "⇧", "G"],
      autoCopied: "Text auto-copied! Paste with ⌘V in your app",
      noTextSelected: "Please select some text and try again with ⌘⇧G.",
      noFloatingWindow: "No floating assistant window is open. Use ⌘⇧G to create one.",
      copyKeystrokeFailed: {
        title: "Accessibility Permission Required",
        content:
          "Please grant Accessibility permission in System Settings > Privacy & Security > Accessibility, then restart the app.",
      },
      noTextCaptured: {
        title: "Accessibility Permission Required",
        intro: "Parlevo needs Accessibility permission to capture selected text.",
        lead: "Please:",
        steps: ["Open System Settings → Privacy & Security → Accessibility", 'Enable "Parlevo"', "Restart the app"],
      },
      pasteYourself: "The result is on the clipboard: paste it with ⌘V.",
    });
  });

  it("names the Linux keys and causes", () => {
    expect(wordingFor("linux")).toEqual({
      headerKeyCaps: ["Ctrl", "Shift", "G"],
      autoCopied: "Text auto-copied! Paste with Ctrl+V in your app",
      noTextSelected: "Please select some text and try again with Ctrl+Shift+G.",
      noFloatingWindow: "No floating assistant window is open. Use Ctrl+Shift+G to create one.",
      copyKeystrokeFailed: {
        title: "Selection Capture Unavailable",
        content: "Parlevo could not send the copy keystroke: the display does not offer the XTEST extension.",
      },
      noTextCaptured: {
        title: "No Text Captured",
        intro: "Parlevo could not read the selected text.",
        lead: "Please:",
        steps: [
          "Select the text again in the other application",
          "Make sure that application lets you copy the selection",
          "Press Ctrl+Shift+G again",
        ],
      },
      pasteYourself: "The result is on the clipboard: paste it with Ctrl+V.",
    });
  });
});
