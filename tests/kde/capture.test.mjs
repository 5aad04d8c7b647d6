// The product's main job on KDE Plasma, as a user does it: the desktop holds
// Ctrl+Shift+G for Parlevo through the portal, the user selects text in
// KWrite and presses it, enhances the text in the floating window and finds
// the result on the clipboard.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { HOST_CALL, launchWithDriver, newProfile } from "../e2e/lib/app.mjs";
import { waitFor } from "../e2e/lib/desktop.mjs";
import { providerAnswer, startFakeProvider } from "../e2e/lib/fakeProvider.mjs";
import { accountOf, clearKeys, storeKey } from "../e2e/lib/keyring.mjs";
import { button, capturedText, click, switchToView, waitForText } from "../e2e/lib/view.mjs";
import {
  clearClipboard,
  focusKWrite,
  globalShortcuts,
  QT_KEY,
  readSelection,
  startInput,
  startKWrite,
  watchPortalCalls,
} from "./lib/kde.mjs";

const SELECTED = "Me and him goes to the market\non tuesday";
const ENHANCED = "He and I go to the market on Tuesday.";

describe("capture on KDE Plasma through the desktop portal", () => {
  let provider;
  let binds;
  let input;
  let app;
  let mainHandle;
  let kwrite;

  before(async () => {
    provider = await startFakeProvider();
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), "sk-e2e-kde-capture");
    binds = await watchPortalCalls("BindShortcuts");
    input = await startInput();
    app = await launchWithDriver({ profile: newProfile(), env: provider.env() });
    mainHandle = await app.driver.getWindowHandle();
    await waitForText(app.driver, "Fix Grammar");
  });
  after(async () => {
    await app?.stop();
    await kwrite?.stop();
    await input?.stop();
    binds?.stop();
    await provider?.stop();
  });

  async function captureRoute() {
    await app.driver.switchTo().window(mainHandle);
    const answer = await app.driver.executeAsyncScript(HOST_CALL, "op", "app.captureRoute", {});
    if (!answer.ok) throw new Error(`app.captureRoute: ${answer.error}`);
    return answer.value;
  }

  /** Selects all of KWrite's text as a user does, and waits until it is PRIMARY. */
  async function selectAllInKWrite() {
    // Until its window maps the keys go elsewhere.
    await waitFor(async () => {
      await focusKWrite();
      await input.key("ctrl+a");
      return (await readSelection("primary")) === SELECTED;
    }, { what: "KWrite's text to be selected" });
  }

  async function floatingText(expected) {
    await switchToView(app.driver, "floating");
    return waitFor(async () => {
      const text = await capturedText(app.driver);
      return text === expected ? text : null;
    }, { what: `the floating window to show ${JSON.stringify(expected)}` });
  }

  it("has the desktop hold Ctrl+Shift+G from the start, without asking the user", async () => {
    const capture = await waitFor(async () => {
      const held = (await globalShortcuts()).find((shortcut) => shortcut.action === "capture");
      return held?.keys.includes(QT_KEY.ctrlShiftG) ? held : null;
    }, { what: "KWin's global shortcut service to hold Parlevo's capture shortcut" });
    assert.ok(!capture.component.startsWith("kwin"), capture.component);
    assert.equal(await captureRoute(), "waylandPortal");
    // BindShortcuts is the call that opens KDE's shortcut settings.
    assert.equal(binds.calls(), 0);
  });

  it("captures KWrite's selection at a real Ctrl+Shift+G and puts an action's result on the clipboard", async () => {
    kwrite = await startKWrite(SELECTED);
    await selectAllInKWrite();
    await input.key("ctrl+shift+g");
    assert.equal(await floatingText(SELECTED), SELECTED);

    provider.requests.length = 0;
    provider.respondWith((request) => providerAnswer(request, ENHANCED));
    await click(app.driver, button("Formal"));
    await waitForText(app.driver, ENHANCED);
    assert.equal(provider.requests.length, 1);
    assert.equal(JSON.parse(provider.requests[0].body).messages[1].content, `Make formal and professional.\n\n${SELECTED}`);
    await waitFor(async () => (await readSelection()) === ENHANCED, { what: "the result on the clipboard" });
  });

  it("does not capture again a selection already captured: a Qt editor leaves it in PRIMARY once deselected", async () => {
    // Deselected: KWrite keeps offering the old selection.
    await focusKWrite();
    await input.key("End");
    assert.equal(await readSelection("primary"), SELECTED);
    // No selection to read, no copy keystroke on KWin and nothing copied: the user is told to copy.
    await clearClipboard();
    await input.key("ctrl+shift+g");
    await app.driver.switchTo().window(mainHandle);
    await waitForText(app.driver, "Copy the Text First");
    await click(app.driver, button("OK"));

    // Selected anew, the same text is captured again.
    await selectAllInKWrite();
    await input.key("ctrl+shift+g");
    assert.equal(await floatingText(SELECTED), SELECTED);
  });
});
