// A one-off instruction as a user gives one: captured text in the floating window, a change
// described in the user's own words, Enter, and the text comes back rewritten by it as an
// action's would; then "Save as action" keeps it as an action, in every window.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { By, Key } from "selenium-webdriver";

import { artifactsDir, launchWithDriver, newProfile } from "./lib/app.mjs";
import { activate, findWindows, pressKeys, readClipboard, screenshot, waitFor } from "./lib/desktop.mjs";
import { providerAnswer, startFakeProvider } from "./lib/fakeProvider.mjs";
import { startFixture } from "./lib/fixture.mjs";
import { accountOf, clearKeys, storeKey } from "./lib/keyring.mjs";
import { storedSettings } from "./lib/records.mjs";
import { button, capturedText, click, find, switchToView, waitForText } from "./lib/view.mjs";

const KEY = "sk-e2e-instruction-5e2a";
const SELECTED = "we was late to the meeting";
const INSTRUCTION = "Put it in French.";
const FRENCH = "Nous étions en retard à la réunion.";
const FORMAL = "We were late to the meeting.";
const FIELD = By.css('input[placeholder="Describe your change…"]');

describe("a one-off instruction", () => {
  let provider;
  let app;
  let mainHandle;
  let mainId;
  let fixture;
  const profile = newProfile();

  before(async () => {
    provider = await startFakeProvider();
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), KEY);
    app = await launchWithDriver({ profile, env: provider.env() });
    mainHandle = await app.driver.getWindowHandle();
    await waitForText(app.driver, "Fix Grammar");
    await app.captureShortcutReady();
    [mainId] = await findWindows("Parlevo", app.appPid);
  });
  after(async () => {
    await fixture?.stop();
    await app?.stop();
    await provider?.stop();
  });

  it("rewrites the captured text by the instruction, sent as an action's prompt would be", async () => {
    provider.respondWith((request) => {
      const content = JSON.parse(request.body).messages[1].content;
      return providerAnswer(request, content.startsWith(INSTRUCTION) ? FRENCH : FORMAL);
    });
    fixture = await startFixture({ text: SELECTED });
    await activate(fixture.window);
    await pressKeys("ctrl+shift+g");
    const floating = await waitFor(
      async () => (await findWindows("Parlevo", app.appPid)).find((id) => id !== mainId),
      { what: "the floating window" },
    );
    await switchToView(app.driver, "floating");
    assert.equal(await capturedText(app.driver), SELECTED);

    // An action first, to hold the instruction's request against.
    await click(app.driver, button("Formal"));
    await waitForText(app.driver, FORMAL);

    const field = await find(app.driver, FIELD);
    await field.click();
    await field.sendKeys(INSTRUCTION, Key.ENTER);
    await waitFor(
      async () => (await app.driver.findElement(By.css('[data-testid="result-text"]')).getText()) === FRENCH,
      { what: "the rewritten text as the result" },
    );
    await waitFor(async () => (await readClipboard()) === FRENCH, { what: "the result on the clipboard" });

    assert.equal(provider.requests.length, 2);
    const [action, instructed] = provider.requests.map((request) => JSON.parse(request.body).messages);
    assert.deepEqual(instructed, [action[0], { role: "user", content: `${INSTRUCTION}\n\n${SELECTED}` }]);
    assert.equal(action[0].role, "system");
    // Kept for another try.
    assert.equal(await field.getAttribute("value"), INSTRUCTION);
    await screenshot(path.join(artifactsDir, "screenshots", "e2e-floating-instruction.png"), floating);
  });

  it("saves the instruction as an action that both windows then offer", async () => {
    await click(app.driver, button("Save as action"));
    await find(app.driver, button(INSTRUCTION));
    const saved = await waitFor(() => storedSettings(profile).customOptions?.find((option) => option.prompt === INSTRUCTION), {
      what: "the action in the stored settings",
    });
    assert.equal(saved.label, INSTRUCTION);
    assert.match(saved.id, /^custom_\d+$/);
    assert.equal(await (await find(app.driver, FIELD)).getAttribute("value"), "");

    await app.driver.switchTo().window(mainHandle);
    await find(app.driver, button(INSTRUCTION));
  });
});
