// One-key actions as a user sets them up and uses them: give an action its own shortcut in the
// settings, select text in another application, press that shortcut once, and the floating window
// opens with the action already done and its result on the clipboard.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { By, Key } from "selenium-webdriver";

import { artifactsDir, launchWithDriver, newProfile } from "./lib/app.mjs";
import { activate, findWindows, pressKeys, readClipboard, screenshot, waitFor } from "./lib/desktop.mjs";
import { providerAnswer, startFakeProvider } from "./lib/fakeProvider.mjs";
import { startFixture } from "./lib/fixture.mjs";
import { accountOf, clearKeys, storeKey } from "./lib/keyring.mjs";
import { byText, capturedText, click, closeDialog, find, openSettings, switchOn, switchToView, waitForText } from "./lib/view.mjs";

const KEY = "sk-e2e-one-key-7c1d";
const SELECTED = "we was late to the meeting";
const FORMAL = "We were late to the meeting.";

describe("one-key actions", () => {
  let provider;
  let app;
  let mainHandle;
  const profile = newProfile();

  before(async () => {
    provider = await startFakeProvider();
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), KEY);
    app = await launchWithDriver({ profile, env: provider.env() });
    mainHandle = await app.driver.getWindowHandle();
    await waitForText(app.driver, "Fix Grammar");
  });
  after(async () => {
    await app?.stop();
    await provider?.stop();
  });

  const row = (action) => By.css(`[data-action="${action}"]`);

  /** Records a shortcut for the action as a user does: its Record button, then the keys, held together. */
  async function record(label, modifiers, key) {
    const button = await click(app.driver, By.css(`button[aria-label="Record shortcut for ${label}"]`));
    await waitFor(async () => (await button.getText()).startsWith("Press the keys"), { what: "recording to start" });
    const actions = app.driver.actions();
    for (const modifier of modifiers) actions.keyDown(modifier);
    actions.sendKeys(key);
    for (const modifier of [...modifiers].reverse()) actions.keyUp(modifier);
    await actions.perform();
  }

  it("refuses a shortcut another application holds, saying so, and keeps none", async () => {
    await openSettings(app.driver);
    await click(app.driver, byText("Shortcuts"));
    // The window manager of the test session holds Ctrl+Alt+Left for switching desktops.
    await record("Polite", [Key.CONTROL, Key.ALT], Key.ARROW_LEFT);
    const politeRow = await find(app.driver, row("makePolite"));
    await waitFor(
      async () =>
        (await politeRow.getText()).includes("Shortcut Ctrl+Alt+Left could not be registered: another application holds it"),
      { what: "the host's refusal under Polite" },
    );
    await waitFor(async () => (await politeRow.getText()).includes("No shortcut"), { what: "Polite to keep no shortcut" });
    assert.equal(await app.isRegistered("CommandOrControl+Alt+Left"), false);
  });

  it("runs the action a shortcut was given at one press, with the selection, and copies the result", async () => {
    await record("Formal", [Key.CONTROL, Key.ALT], "f");
    const formalRow = await find(app.driver, row("makeFormal"));
    await waitFor(async () => (await formalRow.getText()).includes("Ctrl+Alt+F"), { what: "Formal's new shortcut" });
    await waitFor(() => app.isRegistered("CommandOrControl+Alt+F"), { what: "the host to hold Formal's shortcut" });
    const stored = await app.driver.executeScript("return JSON.parse(localStorage.getItem('parlevo-settings')).actionShortcuts");
    assert.deepEqual(stored, { makeFormal: "CommandOrControl+Alt+F" });
    await screenshot(path.join(artifactsDir, "screenshots", "e2e-shortcuts-tab.png"));
    await closeDialog(app.driver);

    provider.requests.length = 0;
    provider.respondWith((request) => providerAnswer(request, FORMAL));
    const fixture = await startFixture({ text: SELECTED });
    try {
      await activate(fixture.window);
      await pressKeys("ctrl+alt+f");

      await switchToView(app.driver, "floating");
      assert.equal(await capturedText(app.driver), SELECTED);
      await find(app.driver, By.css('[data-testid="result-text"]'));
      await waitForText(app.driver, FORMAL);
      await waitFor(async () => (await readClipboard()) === FORMAL, { what: "the result on the clipboard" });
      assert.equal(provider.requests.length, 1);
      assert.equal(JSON.parse(provider.requests[0].body).messages[1].content, `Make formal and professional.\n\n${SELECTED}`);
      assert.equal(await app.driver.executeScript("return localStorage.getItem('floating-action')"), null);
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
  });

  it("with paste in place on, one press puts the result over the selection", async () => {
    await openSettings(app.driver);
    await switchOn(app.driver, "Paste in place", "pasteInPlace");
    await closeDialog(app.driver);

    provider.respondWith((request) => providerAnswer(request, FORMAL));
    const fixture = await startFixture({ text: SELECTED });
    try {
      await activate(fixture.window);
      await pressKeys("ctrl+alt+f");
      await waitFor(() => fixture.text() === FORMAL, { what: `the result in place of the selection (${fixture.keys()})` });
      await waitFor(async () => (await findWindows("Parlevo", app.appPid)).length === 1, { what: "the floating window to close" });
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
  });
});
