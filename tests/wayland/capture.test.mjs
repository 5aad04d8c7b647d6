// The product's main job in a Wayland session, as a user does it: select text
// in a native application, press the shortcut bound in sway to
// `parlevo --capture`, enhance the text in the floating window, paste it back.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { launchWithDriver, newProfile } from "../e2e/lib/app.mjs";
import { waitFor } from "../e2e/lib/desktop.mjs";
import { providerAnswer, startFakeProvider } from "../e2e/lib/fakeProvider.mjs";
import { accountOf, clearKeys, storeKey } from "../e2e/lib/keyring.mjs";
import { button, click, capturedText, closeDialog, openSettings, switchOn, switchToView, waitForText } from "../e2e/lib/view.mjs";
import {
  clearSelection,
  findWindows,
  focus,
  focusedWindow,
  pointIn,
  readSelection,
  screenshot,
  startInput,
  startNativeFixture,
  waitForWindow,
  writeSelection,
} from "./lib/wayland.mjs";

const SELECTED = "first line of the note\n  second line, indented\nthird 😀";
const ENHANCED = "First line.\nSecond line, formal.";

describe("capture from a native Wayland application", () => {
  let provider;
  let app;
  let input;
  let mainHandle;
  let mainWindow;

  before(async () => {
    provider = await startFakeProvider();
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), "sk-e2e-wayland-capture");
    input = await startInput();
    app = await launchWithDriver({ profile: newProfile(), env: provider.env() });
    mainHandle = await app.driver.getWindowHandle();
    await waitForText(app.driver, "Fix Grammar");
    mainWindow = await waitForWindow({ pid: app.appPid }, "of Parlevo");
  });
  after(async () => {
    await app?.stop();
    await input?.stop();
    await provider?.stop();
  });

  const floatingWindows = async () => (await findWindows({ pid: app.appPid })).filter((w) => w.id !== mainWindow.id);

  async function floatingText() {
    await switchToView(app.driver, "floating");
    return capturedText(app.driver);
  }

  /** Selects all of a fixture's text as a user does, and waits until it is PRIMARY. */
  async function selectAll(fixture, text) {
    await focus(await fixture.current());
    await input.key("ctrl+a");
    await waitFor(async () => (await readSelection("primary")) === text, { what: "the selection to be PRIMARY" });
  }

  async function onFailure(name, error) {
    await screenshot(`wayland-capture-${name}`).catch(() => {});
    throw error;
  }

  it("captures a selection through the sway binding, enhances it and pastes the result back", async () => {
    const fixture = await startNativeFixture({ text: SELECTED, title: "Notes" });
    try {
      await selectAll(fixture, SELECTED);
      await input.key("ctrl+shift+g");
      const [floating] = await waitFor(async () => {
        const found = await floatingWindows();
        return found.length ? found : null;
      }, { what: "the floating window" });
      await waitFor(async () => (await focusedWindow())?.id === floating.id, { what: "the floating window to take the focus" });
      assert.equal(await floatingText(), SELECTED);

      provider.requests.length = 0;
      provider.respondWith((request) => providerAnswer(request, ENHANCED));
      await click(app.driver, button("Formal"));
      await waitForText(app.driver, "Second line, formal.");
      assert.equal(provider.requests.length, 1);
      assert.equal(JSON.parse(provider.requests[0].body).messages[1].content, `Make formal and professional.\n\n${SELECTED}`);
      await waitFor(async () => (await readSelection()) === ENHANCED, { what: "the result on the clipboard" });

      // Paste it back over the selection.
      await focus(await fixture.current());
      await input.key("ctrl+a", "ctrl+v");
      await waitFor(() => fixture.text() === ENHANCED, { what: "the result pasted into the application" });
      // PRIMARY held the text: no copy keystroke reached the application.
      assert.doesNotMatch(fixture.keys(), /press (c|Insert) Control/);
    } catch (error) {
      await onFailure("main", error);
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
  });

  it("does not take the selection of an application that is no longer active", async () => {
    const stale = await startNativeFixture({ text: "selected in another window", title: "Earlier" });
    const active = await startNativeFixture({ text: "nothing selected here", title: "Now" });
    try {
      await selectAll(stale, "selected in another window");
      await focus(await active.current());
      await input.key("ctrl+shift+g");
      // The active application gets the copy keystroke instead, copies nothing, and the user is told.
      await app.driver.switchTo().window(mainHandle);
      await waitForText(app.driver, "No Text Captured");
      await waitFor(() => /press Insert Control/.test(active.keys()), { what: "the copy keystroke in the application" });
      assert.equal((await floatingWindows()).length, 0);
      await click(app.driver, button("OK"));
    } catch (error) {
      await onFailure("stale", error);
    } finally {
      await stale.stop();
      await active.stop();
    }
  });

  it("with nothing in PRIMARY, copies with Ctrl+Insert and says so when that copies nothing, the clipboard untouched", async () => {
    const fixture = await startNativeFixture({ text: "nothing selected", title: "Empty" });
    try {
      // The earlier test's dialog must not pass for this capture's.
      await app.driver.switchTo().window(mainHandle);
      await waitFor(async () => !(await app.driver.executeScript("return document.body.innerText")).includes("No Text Captured"), {
        what: "the earlier dialog to be gone",
      });
      const { x, y } = pointIn(await fixture.current());
      await input.move(x, y);
      await input.click();
      await clearSelection("primary");
      await writeSelection("copied by the user beforehand");
      await input.key("ctrl+shift+g");
      await waitForText(app.driver, "No Text Captured");
      assert.equal(await readSelection(), "copied by the user beforehand");
      await waitFor(() => /press Insert Control/.test(fixture.keys()), { what: "the copy keystroke in the application" });
      assert.doesNotMatch(fixture.keys(), /press c Control/);
      assert.equal((await floatingWindows()).length, 0);
      await click(app.driver, button("OK"));
    } catch (error) {
      await onFailure("fallback", error);
    } finally {
      await fixture.stop();
    }
  });

  it("with paste in place on, puts the result over the selection and closes the floating window", async () => {
    await openSettings(app.driver);
    await switchOn(app, "Paste in place", "pasteInPlace");
    await closeDialog(app.driver);
    const fixture = await startNativeFixture({ text: "Their going home", title: "InPlace" });
    try {
      await selectAll(fixture, "Their going home");
      await input.key("ctrl+shift+g");
      await waitFor(async () => (await floatingWindows()).length === 1, { what: "the floating window" });
      assert.equal(await floatingText(), "Their going home");
      provider.respondWith((request) => providerAnswer(request, "They are going home."));
      await click(app.driver, button("Formal"));
      await waitFor(() => fixture.text() === "They are going home.", {
        what: `the result in place of the selection (the fixture saw ${JSON.stringify(fixture.keys())})`,
      });
      assert.match(fixture.keys(), /^press v Control$/m);
      await waitFor(async () => (await floatingWindows()).length === 0, { what: "the floating window to close" });
    } catch (error) {
      await onFailure("paste-in-place", error);
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
  });
});
