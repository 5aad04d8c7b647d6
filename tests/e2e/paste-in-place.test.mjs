// "Paste in place" with the real binary: an action in the floating window puts
// its result over the selection in the application the text came from, with
// the keystroke that application takes, and closes the window; when that
// application is gone by then, or pastes only the selection (xterm), the window
// stays and says so and how to paste by hand, the result on the clipboard. An
// answer the model cut off is never pasted.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { launchWithDriver, newProfile } from "./lib/app.mjs";
import { activate, findWindows, pressKeys, readClipboard, waitFor, writeClipboard } from "./lib/desktop.mjs";
import { providerAnswer, startFakeProvider } from "./lib/fakeProvider.mjs";
import { startFixture } from "./lib/fixture.mjs";
import { accountOf, clearKeys, storeKey } from "./lib/keyring.mjs";
import { button, click, closeDialog, openSettings, switchOn, switchToView, waitForText } from "./lib/view.mjs";

const KEY = "sk-e2e-paste-5d21";
const OUTPUT_LIMIT =
  "The answer was cut off before it ended: the model reached its output limit, so nothing was copied. Try a shorter text or choose another model.";
const SELECTION_ONLY =
  "This terminal pastes only the selected text, not the clipboard. Select the result in Parlevo, then paste it in the terminal with the middle mouse button or Shift+Insert.";

/** Whether the floating window's "Not Pasted" note is in sight, not below the window's edge or under its footer. */
const NOT_PASTED_IN_SIGHT = `
  const note = [...document.querySelectorAll(".ant-alert")].find((alert) => alert.textContent.includes("Not Pasted"));
  if (!note) return false;
  const box = note.getBoundingClientRect();
  const x = box.left + box.width / 2;
  return box.top >= 0 && box.bottom <= window.innerHeight
    && note.contains(document.elementFromPoint(x, box.top + 1)) && note.contains(document.elementFromPoint(x, box.bottom - 1));
`;

describe("paste in place", () => {
  let provider;
  let app;
  let mainHandle;
  let mainId;

  before(async () => {
    provider = await startFakeProvider();
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), KEY);
    app = await launchWithDriver({ profile: newProfile(), env: provider.env() });
    mainHandle = await app.driver.getWindowHandle();
    await openSettings(app.driver);
    await switchOn(app, "Paste in place", "pasteInPlace");
    await closeDialog(app.driver);
    [mainId] = await waitFor(() => findWindows("Parlevo", app.appPid).then((ids) => ids.length && ids), {
      what: "the main window",
    });
    await app.captureShortcutReady();
  });
  after(async () => {
    await app?.stop();
    await provider?.stop();
  });

  /** Captures the fixture's selection and waits for the floating view to show it. */
  async function captureFrom(fixture) {
    await activate(fixture.window);
    await pressKeys("ctrl+shift+g");
    await waitFor(async () => (await findWindows("Parlevo", app.appPid)).some((id) => id !== mainId), {
      what: "the floating window",
    });
    await switchToView(app.driver, "floating");
    await waitForText(app.driver, "Formal");
  }

  const floatingGone = () =>
    waitFor(async () => (await findWindows("Parlevo", app.appPid)).length === 1, { what: "the floating window to close" });

  for (const { kind, terminal, keystroke, otherPaste } of [
    { kind: "an editor", terminal: false, keystroke: /^press v Control$/m, otherPaste: /^press V Shift\+Control$/m },
    { kind: "a terminal", terminal: true, keystroke: /^press V Shift\+Control$/m, otherPaste: /^press v Control$/m },
  ]) {
    it(`replaces the selection in ${kind} and closes the floating window`, async () => {
      const fixture = await startFixture({ text: "Their going to the meeting.", terminal });
      try {
        await captureFrom(fixture);
        provider.respondWith((request) => providerAnswer(request, "They are going to the meeting."));
        await click(app.driver, button("Formal"));
        await waitFor(() => fixture.text() === "They are going to the meeting.", {
          what: `the result pasted over the selection (the fixture saw ${JSON.stringify(fixture.keys())})`,
        });
        assert.match(fixture.keys(), keystroke);
        assert.doesNotMatch(fixture.keys(), otherPaste);
        await floatingGone();
        assert.equal(await readClipboard(), "They are going to the meeting.");
      } finally {
        await fixture.stop();
        await app.driver.switchTo().window(mainHandle);
      }
    });
  }

  it("keeps the window open and says so when the application closed before the result came", async () => {
    const fixture = await startFixture({ text: "Closing before the answer." });
    let release;
    try {
      await captureFrom(fixture);
      provider.respondWith((request) => new Promise((resolve) => (release = () => resolve(providerAnswer(request, "Closed meanwhile.")))));
      await click(app.driver, button("Formal"));
      await waitFor(() => release !== undefined, { what: "the request to reach the provider" });
      await fixture.stop();
      release();
      await waitForText(app.driver, "Not Pasted");
      await waitForText(app.driver,
        "The window the text came from has been closed. The result is on the clipboard: paste it with Ctrl+V.");
      assert.equal(await readClipboard(), "Closed meanwhile.");
      assert.equal((await findWindows("Parlevo", app.appPid)).length, 2, "the floating window is still there");
      await pressKeys("Escape");
      await floatingGone();
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle);
    }
  });

  it("pastes nothing of an answer the model cut off at its output limit, and says so", async () => {
    const fixture = await startFixture({ text: "Their going to the meeting tomorrow." });
    try {
      await captureFrom(fixture);
      await writeClipboard("on the clipboard before");
      provider.respondWith((request) => providerAnswer(request, "They are going to the", undefined, { atLimit: true }));
      await click(app.driver, button("Formal"));
      await waitForText(app.driver, OUTPUT_LIMIT);
      assert.equal(fixture.text(), "Their going to the meeting tomorrow.");
      assert.doesNotMatch(fixture.keys(), /^press v Control$/m);
      assert.equal(await readClipboard(), "on the clipboard before");
      assert.equal((await findWindows("Parlevo", app.appPid)).length, 2, "the floating window is still there");
      await pressKeys("Escape");
      await floatingGone();
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle);
    }
  });

  it("leaves xterm alone and says, in sight, how to paste the result there", async () => {
    const fixture = await startFixture({ text: "teh selected line", programName: "xterm" });
    try {
      await captureFrom(fixture);
      provider.respondWith((request) => providerAnswer(request, "The selected line."));
      await click(app.driver, button("Formal"));
      await waitForText(app.driver, SELECTION_ONLY);
      await waitFor(() => app.driver.executeScript(NOT_PASTED_IN_SIGHT), { what: "the reason scrolled into sight" });
      assert.equal(fixture.text(), "teh selected line");
      assert.doesNotMatch(fixture.keys(), /^press [vV] /m);
      assert.equal(await readClipboard(), "The selected line.");
      // As the note says: the result selected in Parlevo is what xterm's paste takes.
      await app.driver.executeScript('getSelection().selectAllChildren(document.querySelector("[data-testid=result-text]"))');
      await waitFor(async () => (await readClipboard("primary")) === "The selected line.", { what: "the result selected" });
      await pressKeys("Escape");
      await floatingGone();
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle);
    }
  });
});
