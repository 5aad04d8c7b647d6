// One-key actions as a user sets them up and uses them: give an action its own shortcut in the
// settings, select text in another application, press that shortcut once, and the floating window
// opens with the action already done and its result on the clipboard.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { By, Key } from "selenium-webdriver";

import { HOST_CALL, artifactsDir, launchWithDriver, newProfile } from "./lib/app.mjs";
import { activate, findWindows, pressKeys, readClipboard, screenshot, waitFor } from "./lib/desktop.mjs";
import { providerAnswer, startFakeProvider } from "./lib/fakeProvider.mjs";
import { startFixture } from "./lib/fixture.mjs";
import { storedSettings } from "./lib/records.mjs";
import { accountOf, clearKeys, storeKey } from "./lib/keyring.mjs";
import { byText, capturedText, click, closeDialog, find, openSettings, switchOn, switchToView, waitForText } from "./lib/view.mjs";

const KEY = "sk-e2e-one-key-7c1d";
const SELECTED = "we was late to the meeting";
const FORMAL = "We were late to the meeting.";

describe("one-key actions", () => {
  let provider;
  let app;
  let mainHandle;
  let mainId;
  const profile = newProfile();

  before(async () => {
    provider = await startFakeProvider();
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), KEY);
    app = await launchWithDriver({ profile, env: provider.env() });
    mainHandle = await app.driver.getWindowHandle();
    await waitForText(app.driver, "Fix Grammar");
    [mainId] = await waitFor(() => findWindows("Parlevo", app.appPid).then((ids) => ids.length && ids), {
      what: "the main window",
    });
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
    // Under X11 Parlevo holds its shortcuts itself, and the tab says so of each.
    await waitFor(async () => (await formalRow.getText()).includes("Parlevo holds it itself."), { what: "Formal's holder" });
    assert.match(await (await find(app.driver, By.css('[data-shortcut="capture"]'))).getText(), /Parlevo holds it itself\./);
    const stored = storedSettings(app.profile).actionShortcuts;
    assert.deepEqual(stored, { makeFormal: "CommandOrControl+Alt+F" });
    await screenshot(path.join(artifactsDir, "screenshots", "e2e-shortcuts-tab.png"));
    await closeDialog(app.driver);
    // Something holds the capture's keys, so the header names them.
    assert.match(await (await find(app.driver, By.css(".app-subtitle"))).getText(), /Select text, then press/);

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
      // The host handed both over: the page's storage never held the text or the action.
      const stored = await app.driver.executeScript("return Object.entries(localStorage)");
      assert.deepEqual(stored.filter(([, value]) => value.includes(SELECTED) || value === "makeFormal"), []);
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
  });

  /** Starts recording for the action in the focused main window, once its shortcuts are paused. */
  async function recordingPaused(label, action) {
    await activate(mainId);
    await click(app.driver, By.css(`button[aria-label="Record shortcut for ${label}"]`));
    const actionRow = await find(app.driver, row(action));
    await waitFor(async () => (await actionRow.getText()).includes("Parlevo's shortcuts are paused while you record."), {
      what: `${label}'s recording with the shortcuts paused`,
    });
    return actionRow;
  }

  it("records the keys of a shortcut Parlevo holds, which stays quiet meanwhile, and refuses them", async () => {
    await openSettings(app.driver);
    await click(app.driver, byText("Shortcuts"));
    // Pressed on the desktop's own keyboard: held by Formal, so only a pause lets the page see them.
    let naturalRow = await recordingPaused("Natural", "makeNatural");
    await pressKeys("ctrl+alt+f");
    await waitFor(async () => (await naturalRow.getText()).includes('Ctrl+Alt+F already runs "Formal".'), {
      what: "the conflict under Natural",
    });
    // The capture shortcut captures nothing: no copy keystroke for the page to take as keys.
    naturalRow = await recordingPaused("Natural", "makeNatural");
    await pressKeys("ctrl+shift+g");
    await waitFor(
      async () => (await naturalRow.getText()).includes("Ctrl+Shift+G is Parlevo's capture shortcut and cannot also run an action."),
      { what: "the capture shortcut refused under Natural" },
    );
    const stored = storedSettings(app.profile).actionShortcuts;
    assert.deepEqual(stored, { makeFormal: "CommandOrControl+Alt+F" });
  });

  it("refuses the keys Parlevo types and the clipboard keys, in the recorder and in the host", async () => {
    const politeRow = await recordingPaused("Polite", "makePolite");
    await pressKeys("ctrl+Insert");
    await waitFor(
      async () =>
        (await politeRow.getText()).includes("Ctrl+Insert is the key Parlevo presses to copy the selection and cannot run an action."),
      { what: "Parlevo's copy keystroke refused under Polite" },
    );
    await record("Polite", [Key.CONTROL], "c");
    await waitFor(async () => (await politeRow.getText()).includes("Ctrl+C is the desktop's copy key and cannot run an action."), {
      what: "the copy key refused under Polite",
    });
    await closeDialog(app.driver);

    // Nor does the host hold them when the settings name them, and a page cannot bind one itself.
    const kept = storedSettings(app.profile).actionShortcuts;
    const refused = {
      grammarCorrection: ["CommandOrControl+Insert", "Parlevo presses it to copy the selection"],
      makeNatural: ["CommandOrControl+V", "Parlevo presses it to paste a result"],
      shorten: ["CommandOrControl+Shift+V", "Parlevo presses it to paste a result into a terminal"],
      lengthen: ["CommandOrControl+C", "it is the desktop's copy key"],
    };
    const changes = { actionShortcuts: { ...kept, ...Object.fromEntries(Object.entries(refused).map(([id, [shortcut]]) => [id, shortcut])) } };
    assert.equal((await app.driver.executeAsyncScript(HOST_CALL, "op", "settings.update", { changes })).ok, true);
    try {
      const { actions } = await app.shortcutStates();
      for (const [id, [shortcut, reason]] of Object.entries(refused)) {
        assert.deepEqual(actions[id], {
          shortcut,
          state: "refused",
          reason: `Shortcut "${shortcut}" cannot be registered: ${reason}`,
          holder: "none",
        });
      }
      assert.equal(actions.makeFormal.state, "bound");
      // Under X11 Parlevo's own grab is what holds it.
      assert.equal(actions.makeFormal.holder, "parlevo");
    } finally {
      await app.driver.executeAsyncScript(HOST_CALL, "op", "settings.update", { changes: { actionShortcuts: kept } });
    }
    assert.deepEqual(await app.driver.executeAsyncScript(HOST_CALL, "op", "shortcut.register", { shortcuts: ["Ctrl+Alt+K"] }), {
      ok: false,
      error: 'Operation shortcut.register is not allowed in window "main"',
    });
    // Only the main window may pause the shortcuts.
    await switchToView(app.driver, "floating");
    try {
      assert.deepEqual(await app.driver.executeAsyncScript(HOST_CALL, "op", "shortcut.setPaused", { paused: true }), {
        ok: false,
        error: 'Operation shortcut.setPaused is not allowed in window "floating"',
      });
    } finally {
      await app.driver.switchTo().window(mainHandle);
    }
  });

  it("with paste in place on, one press puts the result over the selection", async () => {
    await openSettings(app.driver);
    await switchOn(app, "Paste in place", "pasteInPlace");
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
