// What a screen reader hears in the real binary: the accessibility tree the web process offers
// over AT-SPI for the main window, its settings dialog and the floating window with a result.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { launchWithDriver, newProfile } from "./lib/app.mjs";
import { ACCESSIBLE_ENV, shownWindows } from "./lib/accessible.mjs";
import { activate, findWindows, pressKeys, waitFor } from "./lib/desktop.mjs";
import { providerAnswer, startFakeProvider } from "./lib/fakeProvider.mjs";
import { startFixture } from "./lib/fixture.mjs";
import { accountOf, clearKeys, storeKey } from "./lib/keyring.mjs";
import { button, click, closeDialog, openSettings, switchToView, waitForText } from "./lib/view.mjs";

const CONTROL_ROLES = new Set(["push button", "toggle button", "check box", "radio button", "entry", "password text",
  "combo box", "link", "page tab", "menu item", "spin button", "slider", "switch"]);
// Focusable containers (the web view's scroll pane, the page itself) are no controls to name.
const CONTAINER_ROLES = new Set(["scroll pane", "document web", "frame", "filler", "panel", "dialog", "landmark"]);
// An icon's own name (antd names its icons "check-circle", "copy", "thunderbolt", …) said before or instead of the control's.
const ICON_NAME = /^[a-z]+(-[a-z]+)*(\s|$)/;
const REWRITTEN = "We were late to the meeting.";

/** The controls of the shown window that holds `marker` (a control's name): role and name each. */
async function controlsOf(pid, marker) {
  const windows = await waitFor(async () => {
    const found = (await shownWindows(pid)).filter((objects) => objects.some((each) => each.name === marker));
    return found.length ? found : null;
  }, { what: `a window with "${marker}" in its accessibility tree` });
  return windows[0].filter((each) => CONTROL_ROLES.has(each.role) || (each.focusable && !CONTAINER_ROLES.has(each.role)));
}

/** Each control has a role and a name a person would say; the ones in `expected` are there. */
function assertSayable(controls, expected, where) {
  for (const control of controls) {
    assert.notEqual(control.name.trim(), "", `${where}: a ${control.role} without a name`);
    assert.doesNotMatch(control.name, ICON_NAME, `${where}: the ${control.role} "${control.name}" says an icon's name`);
  }
  const heard = controls.map(({ role, name }) => `${role}: ${name}`);
  for (const [role, name] of expected) assert.ok(heard.includes(`${role}: ${name}`), `${where}: no ${role} "${name}" in ${heard.join(", ")}`);
}

describe("what a screen reader hears", () => {
  let provider;
  let app;
  let fixture;

  before(async () => {
    provider = await startFakeProvider();
    provider.respondWith((request) => providerAnswer(request, REWRITTEN));
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), "sk-e2e-accessibility-71c3");
    app = await launchWithDriver({ profile: newProfile(), env: { ...provider.env(), ...ACCESSIBLE_ENV } });
    await waitForText(app.driver, "Fix Grammar");
  });
  after(async () => {
    await fixture?.stop();
    await app?.stop();
    await provider?.stop();
    clearKeys(accountOf("openai"));
  });

  it("names every control of the main window and its settings dialog", async () => {
    const main = await controlsOf(app.appPid, "Text to enhance");
    assertSayable(main, [
      ["entry", "Text to enhance"],
      ["push button", "Fix Grammar"],
      ["push button", "Creative"],
      ["push button", "Settings"],
      ["entry", "One-off instruction"],
    ], "main window");

    await openSettings(app.driver);
    const settings = await controlsOf(app.appPid, "Close");
    assertSayable(settings, [["push button", "Close"]], "settings dialog");
    assert.ok(settings.some((each) => each.role === "page tab"), "the settings dialog's tabs are heard as tabs");
    await closeDialog(app.driver);
  });

  it("names every control of the floating window with a result", async () => {
    await app.captureShortcutReady();
    fixture = await startFixture({ text: "we was late to the meeting" });
    await activate(fixture.window);
    await pressKeys("ctrl+shift+g");
    await waitFor(async () => (await findWindows("Parlevo", app.appPid)).length === 2, { what: "the floating window" });
    await switchToView(app.driver, "floating");
    await click(app.driver, button("Formal"));
    await waitForText(app.driver, REWRITTEN);
    const floating = await controlsOf(app.appPid, "Original text");
    assertSayable(floating, [
      ["push button", "Fix Grammar"],
      ["push button", "Formal"],
      ["entry", "One-off instruction"],
    ], "floating window");
  });
});
