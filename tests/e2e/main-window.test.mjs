// The main window with the real binary: the key in the system keyring, a
// request to the (fake) provider, the result on the clipboard, totals, and
// settings that survive quitting at once.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { By, Key } from "selenium-webdriver";

import { artifactsDir, launchWithDriver, newProfile } from "./lib/app.mjs";
import { activate, findWindows, pressKeys, processAlive, readClipboard, screenshot, sleep, waitFor } from "./lib/desktop.mjs";
import { providerAnswer, startFakeProvider } from "./lib/fakeProvider.mjs";
import { EARLIER_ACCOUNT, accountOf, clearKeys, lookupKey } from "./lib/keyring.mjs";
import { storedSettings } from "./lib/records.mjs";
import { button, click, closeDialog, find, openSettings, retype, waitForText } from "./lib/view.mjs";

const KEY = "sk-e2e-parlevo-7f3a9c";
const SYSTEM_INSTRUCTION =
  "Return ONLY ONE enhanced version in the SAME language as input. NEVER provide multiple options, variations, or alternatives. Output the single best result directly without bullets, numbering, quotes, explanations, or labels.";

function filesUnder(dir) {
  return readdirSync(dir, { recursive: true })
    .map((name) => path.join(dir, name))
    .filter((file) => statSync(file).isFile());
}

function useAppearance(profile, dark) {
  const dir = path.join(profile.env.XDG_CONFIG_HOME, "glib-2.0", "settings");
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, "keyfile"), `[org/gnome/desktop/interface]\ncolor-scheme='${dark ? "prefer-dark" : "default"}'\n`);
}

describe("main window end to end", () => {
  let provider;
  const profile = newProfile();
  const launch = () => launchWithDriver({ profile, env: { ...provider.env(), GSETTINGS_BACKEND: "keyfile" } });

  before(async () => {
    provider = await startFakeProvider();
    useAppearance(profile, false);
    clearKeys(EARLIER_ACCOUNT, accountOf("openai"));
  });
  after(async () => provider?.stop());

  it("keeps the key the user types in the system keyring, never in the page's storage", async () => {
    const app = await launch();
    try {
      const keyField = await openSettings(app.driver);
      await keyField.sendKeys(KEY);
      await waitForText(app.driver, "✓ Saved");
      await waitFor(() => lookupKey(accountOf("openai")) === KEY, { what: "the key in the keyring" });
      await closeDialog(app.driver);
    } finally {
      await app.stop();
    }
    const leaks = filesUnder(profile.dir).filter((file) => readFileSync(file).includes(KEY));
    assert.deepEqual(leaks, []);
  });

  it("enhances typed text: exact request, result on screen and clipboard, totals in the header", async () => {
    const app = await launch();
    try {
      const input = await find(app.driver, By.css('textarea[aria-label="Text to enhance"]'));
      const text = "  i has two cat.\nThey is happy ";
      await input.sendKeys("  i has two cat.", Key.ENTER, "They is happy ");
      provider.requests.length = 0;
      await click(app.driver, button("Fix Grammar"));
      await waitForText(app.driver, "Rewritten by the fake provider.");

      assert.equal(provider.requests.length, 1);
      const [request] = provider.requests;
      assert.equal(request.method, "POST");
      assert.equal(request.path, "/v1/chat/completions");
      assert.equal(request.headers.authorization, `Bearer ${KEY}`); // found in the keyring after the restart
      assert.equal(request.headers["content-type"], "application/json");
      assert.equal(
        request.body,
        JSON.stringify({
          model: "gpt-5-nano",
          messages: [
            { role: "system", content: SYSTEM_INSTRUCTION },
            { role: "user", content: `Fix grammar and spelling.\n\n${text}` },
          ],
        }),
      );
      assert.equal(await readClipboard(), "Rewritten by the fake provider.");
      await waitForText(app.driver, "Text copied to clipboard!");
      await waitForText(app.driver, "Total: $");
      await waitForText(app.driver, "20 tokens • 1 requests");
      mkdirSync(path.join(artifactsDir, "screenshots"), { recursive: true });
      const [window] = await findWindows("Parlevo", app.appPid);
      await screenshot(path.join(artifactsDir, "screenshots", "e2e-main-light-result.png"), window);
    } finally {
      await app.stop();
    }
  });

  it("marks the words the result drops and adds, on request", async () => {
    const app = await launch();
    try {
      const input = await find(app.driver, By.css('textarea[aria-label="Text to enhance"]'));
      await input.sendKeys("She go home.");
      provider.respondWith((request) => providerAnswer(request, "She goes home."));
      await click(app.driver, button("Fix Grammar"));
      await waitForText(app.driver, "She goes home.");
      assert.deepEqual(await app.driver.findElements(By.css("del, ins")), []);

      await click(app.driver, By.css('[role="switch"][aria-label="Show changes"]'));
      const [removed] = await waitFor(async () => {
        const found = await app.driver.findElements(By.css(".result-container del"));
        return found.length ? found : null;
      }, { what: "the removed word" });
      assert.equal(await removed.getText(), "go");
      const added = await app.driver.findElements(By.css(".result-container ins"));
      assert.deepEqual(await Promise.all(added.map((node) => node.getText())), ["goes"]);
      // The clipboard has the result, not the marked-up comparison.
      assert.equal(await readClipboard(), "She goes home.");
    } finally {
      provider.respondWith((request) => providerAnswer(request, "Rewritten by the fake provider."));
      await app.stop();
    }
  });

  it("cancels a request the server never answers: the view stops waiting, the host hangs up, nothing is counted", async () => {
    const app = await launch();
    provider.respondWith(() => new Promise(() => {}));
    try {
      const input = await find(app.driver, By.css('textarea[aria-label="Text to enhance"]'));
      await input.sendKeys("never answered");
      const header = await app.driver.executeScript("return document.querySelector('.app-header')?.innerText ?? ''");
      provider.requests.length = 0;
      await click(app.driver, button("Polite"));
      await waitForText(app.driver, "Enhancing your text...");
      await waitFor(async () => provider.requests.length === 1, { what: "the request at the server" });

      await click(app.driver, button("Cancel"));
      await waitFor(async () => !(await app.driver.executeScript("return document.body.innerText")).includes("Enhancing your text..."), {
        what: "the view to stop waiting",
      });
      await waitFor(async () => provider.requests[0].abandoned === true, { what: "the host to hang up" });
      assert.equal(
        await app.driver.executeScript("return document.querySelector('.app-header')?.innerText ?? ''"),
        header,
      );
      assert.doesNotMatch(await app.driver.executeScript("return document.body.innerText"), /Enhancement Failed/);
    } finally {
      provider.respondWith((request) => providerAnswer(request, "Rewritten by the fake provider."));
      await app.stop();
    }
  });

  for (const [how, model, quit] of [
    ["Ctrl+Q", "gpt-4o", async (app) => {
      const [window] = await findWindows("Parlevo", app.appPid);
      await activate(window);
      await pressKeys("ctrl+q");
    }],
    ["the session's SIGTERM", "gpt-4.1", async (app) => process.kill(app.appPid, "SIGTERM")],
  ]) {
    it(`keeps a model changed in the settings dialog when ${how} quits the app at once`, async () => {
      let app = await launch();
      try {
        await openSettings(app.driver);
        const field = await find(app.driver, By.css('input[placeholder="Default: gpt-5-nano"]'));
        await retype(app.driver, field, model);
        await quit(app); // well within the half second before the auto-save
        // The page saves what it holds before its window goes, and the process ends by itself.
        await waitFor(() => !processAlive(app.appPid), { what: "the app to quit" });
      } finally {
        await app.stop();
      }
      app = await launch();
      try {
        assert.equal(storedSettings(app.profile).modelName, model);
        await openSettings(app.driver);
        const field = await find(app.driver, By.css('input[placeholder="Default: gpt-5-nano"]'));
        assert.equal(await field.getAttribute("value"), model);
      } finally {
        await app.stop();
      }
    });
  }

  it("follows the desktop's dark preference when a window opens", async () => {
    useAppearance(profile, true);
    const app = await launch();
    try {
      assert.equal(await app.driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
      await find(app.driver, By.css(".app-container")); // drawn once the page's script has run
      const background = await app.driver.executeScript(
        "return getComputedStyle(document.querySelector('.app-container')).backgroundColor",
      );
      assert.equal(background, "rgb(28, 28, 30)");
      await sleep(1000);
      const [window] = await findWindows("Parlevo", app.appPid);
      await screenshot(path.join(artifactsDir, "screenshots", "e2e-main-dark.png"), window);
    } finally {
      await app.stop();
      useAppearance(profile, false);
    }
  });
});
