// The capture on GNOME Shell (Wayland, no data control, no virtual keyboard,
// no shortcuts portal), as a user does it: a custom keyboard shortcut runs
// `parlevo --capture`, text selected (never copied) in gnome-text-editor, a
// real key press; the floating window takes the focus, shows the selection,
// and an action puts its result on the clipboard, which held the user's own
// copy until then.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { launchWithDriver, newProfile } from "../e2e/lib/app.mjs";
import { waitFor } from "../e2e/lib/desktop.mjs";
import { providerAnswer, startFakeProvider } from "../e2e/lib/fakeProvider.mjs";
import { accountOf, clearKeys, storeKey } from "../e2e/lib/keyring.mjs";
import { button, capturedText, click, closeDialog, openSettings, switchOn, switchToView, waitForText } from "../e2e/lib/view.mjs";
import { addCustomShortcut, offeredToFocusedWindow, screenshot, startEditor, startShellClient, waitForFocus } from "./lib/gnome.mjs";

const COPIED = "copied by the user earlier";
const SELECTED = "first line of the note\n  second line, indented\nthird 😀";
const ENHANCED = "First line.\nSecond line, formal.";
const FLOATING = /^Parlevo$/;

describe("capture on GNOME through a custom shortcut", () => {
  let provider;
  let shell;
  let app;
  let mainHandle;

  before(async () => {
    provider = await startFakeProvider();
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), "sk-e2e-gnome-capture");
    shell = await startShellClient();
    app = await launchWithDriver({ profile: newProfile(), env: provider.env() });
    mainHandle = await app.driver.getWindowHandle();
    await waitForText(app.driver, "Fix Grammar");
    await addCustomShortcut({
      id: "parlevo-capture",
      name: "Parlevo: capture the selection",
      command: `${process.env.PARLEVO_BINARY} --capture`,
      binding: "<Control><Shift>g",
    });
  });
  after(async () => {
    await app?.stop();
    await shell?.stop();
    await provider?.stop();
  });

  /**
   * Selects the editor's first line and copies it with Ctrl+C, as a user does, until that line is
   * selected and on the clipboard: the editor loads its file after its window is up, and the keys
   * it has not handled yet when another window takes the focus select and copy nothing. Leaves
   * the editor with the focus.
   */
  async function copyFirstLine(editor, line) {
    await waitFor(async () => {
      await waitForFocus(shell, editor.title);
      await shell.key("ctrl+home", "shift+end", "ctrl+c");
      const offered = await offeredToFocusedWindow();
      return offered.primary === line && offered.clipboard === line;
    }, { what: "the editor's first line selected and copied" });
    await waitForFocus(shell, editor.title);
  }

  /** Presses `keys` in the editor until what it has selected is `selected` (null: nothing), as above. */
  async function select(editor, keys, selected) {
    await waitFor(async () => {
      await waitForFocus(shell, editor.title);
      await shell.key(...keys);
      return (await offeredToFocusedWindow()).primary === selected;
    }, { what: `${JSON.stringify(selected)} selected in the editor` });
    await waitForFocus(shell, editor.title);
  }

  async function onFailure(name, error) {
    await screenshot(shell, `gnome-capture-${name}`).catch(() => {});
    throw error;
  }

  it("shows the selected text in the floating window and puts only an action's result on the clipboard", async () => {
    const editor = await startEditor(`${COPIED}\n${SELECTED}`);
    try {
      // The user's own copy, then a selection they never copy.
      await copyFirstLine(editor, COPIED);
      await select(editor, ["ctrl+home", "down", "home", "ctrl+shift+end"], SELECTED);
      await shell.key("ctrl+shift+g");

      await waitForFocus(shell, FLOATING, "the floating window to take the focus");
      await switchToView(app.driver, "floating");
      assert.equal(await app.driver.executeScript("return document.hasFocus()"), true);
      assert.equal(await capturedText(app.driver), SELECTED);
      assert.deepEqual(await offeredToFocusedWindow(), { clipboard: COPIED, primary: SELECTED });

      provider.respondWith((request) => providerAnswer(request, ENHANCED));
      await waitForFocus(shell, FLOATING, "the floating window to have the focus back");
      await click(app.driver, button("Formal"));
      await waitForText(app.driver, "Second line, formal.");
      assert.equal(JSON.parse(provider.requests.at(-1).body).messages[1].content, `Make formal and professional.\n\n${SELECTED}`);
      await waitFor(async () => (await offeredToFocusedWindow()).clipboard === ENHANCED, { what: "the result on the clipboard" });
    } catch (error) {
      await onFailure("main", error);
    } finally {
      await editor.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
  });

  it("with nothing selected closes the floating window, says no text was captured, and leaves the clipboard as it was", async () => {
    const editor = await startEditor(`${COPIED}\nnothing selected here`);
    try {
      await copyFirstLine(editor, COPIED);
      await select(editor, ["ctrl+home", "down", "end"], null);
      await app.driver.switchTo().window(mainHandle);
      await shell.key("ctrl+shift+g");
      await waitForText(app.driver, "No Text Captured");
      await waitFor(async () => (await shell.windows()).filter((window) => FLOATING.test(window.title)).length === 1, {
        what: "the floating window to close, the main window alone left",
      });
      assert.equal((await offeredToFocusedWindow()).clipboard, COPIED);
      await click(app.driver, button("OK"));
    } catch (error) {
      await onFailure("nothing-selected", error);
    } finally {
      await editor.stop();
    }
  });

  it("runs an action's own custom shortcut on the selection at one press", async () => {
    await addCustomShortcut({
      id: "parlevo-formal",
      name: "Parlevo: Formal",
      command: `${process.env.PARLEVO_BINARY} --capture --action makeFormal`,
      binding: "<Control><Alt>f",
    });
    const editor = await startEditor(`${COPIED}\nwe gonna ship it`);
    try {
      await copyFirstLine(editor, COPIED);
      await select(editor, ["ctrl+home", "down", "home", "shift+end"], "we gonna ship it");
      provider.respondWith((request) => providerAnswer(request, "We are going to ship it."));
      await shell.key("ctrl+alt+f");
      await waitForFocus(shell, FLOATING, "the floating window to take the focus");
      await switchToView(app.driver, "floating");
      await waitForText(app.driver, "We are going to ship it.");
      assert.equal(JSON.parse(provider.requests.at(-1).body).messages[1].content, "Make formal and professional.\n\nwe gonna ship it");
      await waitFor(async () => (await offeredToFocusedWindow()).clipboard === "We are going to ship it.", {
        what: "the result on the clipboard",
      });
    } catch (error) {
      await onFailure("one-key", error);
    } finally {
      await editor.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
  });

  it("with paste in place on, says in the floating window that GNOME lets it type no paste keystroke, the result on the clipboard", async () => {
    await app.driver.switchTo().window(mainHandle);
    await openSettings(app.driver);
    await switchOn(app, "Paste in place", "pasteInPlace");
    await closeDialog(app.driver);
    const editor = await startEditor(`${COPIED}\nTheir going home`);
    try {
      await copyFirstLine(editor, COPIED);
      await select(editor, ["ctrl+home", "down", "home", "shift+end"], "Their going home");
      await shell.key("ctrl+shift+g");
      await waitForFocus(shell, FLOATING, "the floating window to take the focus");
      await switchToView(app.driver, "floating");
      assert.equal(await capturedText(app.driver), "Their going home");
      provider.respondWith((request) => providerAnswer(request, "They are going home."));
      await click(app.driver, button("Formal"));
      await waitForText(app.driver, "Not Pasted");
      await waitForText(app.driver,
        "This desktop does not let Parlevo type the paste keystroke into another application. The result is on the clipboard: paste it with Ctrl+V.");
      assert.equal((await offeredToFocusedWindow()).clipboard, "They are going home.");
    } catch (error) {
      await onFailure("paste-in-place", error);
    } finally {
      await editor.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
  });
});
