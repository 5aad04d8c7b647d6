// "Stream answers" with the real binary: the answer grows in the main window as
// the (fake) provider sends it, and is copied and recorded once, when complete;
// a stream cut off mid-way says so and keeps nothing, and so does one the user
// cancels.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { By } from "selenium-webdriver";

import { launchWithDriver, newProfile } from "./lib/app.mjs";
import { readClipboard, waitFor, writeClipboard } from "./lib/desktop.mjs";
import { eventPacer, providerAnswer, startFakeProvider, streamedAnswer, wantsStream } from "./lib/fakeProvider.mjs";
import { accountOf, clearKeys } from "./lib/keyring.mjs";
import { button, click, closeDialog, find, openSettings, switchOn, waitForText } from "./lib/view.mjs";

const KEY = "sk-e2e-stream-41c7";
const CUT_OFF =
  "The answer stopped before it was complete, so nothing was copied. Try again, and check your network if it keeps happening.";
const BEFORE = "on the clipboard before";

/** The streamed answer as the main window shows it while it arrives; null when none is shown. */
const shownSoFar = (driver) =>
  driver.executeScript('return document.querySelector("[data-testid=partial-result]")?.textContent ?? null');

/** The usage totals in the header, e.g. "20 tokens • 1 requests"; null while nothing is recorded. */
const totals = async (driver) =>
  (await driver.executeScript("return document.body.innerText")).match(/\S+ tokens • \d+ requests/)?.[0] ?? null;

describe("streamed answers end to end", () => {
  let provider;
  let app;
  const profile = newProfile();

  before(async () => {
    provider = await startFakeProvider();
    clearKeys(accountOf("openai"));
    app = await launchWithDriver({ profile, env: provider.env() });
    const keyField = await openSettings(app.driver);
    await keyField.sendKeys(KEY);
    await waitForText(app.driver, "✓ Saved");
    await switchOn(app.driver, "Stream answers", "streamAnswers");
    await closeDialog(app.driver);
    // Keys typed while the dialog fades out would land in it.
    await waitFor(
      () => app.driver.executeScript('return [...document.querySelectorAll(".ant-modal-wrap")].every((wrap) => wrap.style.display === "none")'),
      { what: "the settings dialog closed" },
    );
    const input = await find(app.driver, By.css('textarea[aria-label="Text to enhance"]'));
    await input.sendKeys("this answer come in pieces");
  });
  after(async () => {
    await app?.stop();
    await provider?.stop();
  });

  it("shows the answer growing, then copies and records it once, when it is complete", async () => {
    const pacer = eventPacer();
    const pieces = ["This answer ", "comes ", "in pieces."];
    provider.respondWith((request) => streamedAnswer(request, pieces, { pace: pacer.pace }));
    await writeClipboard(BEFORE);
    provider.requests.length = 0;
    await click(app.driver, button("Fix Grammar"));

    await waitFor(() => provider.requests.length === 1, { what: "the request" });
    assert.ok(wantsStream(provider.requests[0]), "the request asked for a stream");
    assert.deepEqual(JSON.parse(provider.requests[0].body).stream_options, { include_usage: true });
    let expected = "";
    for (const piece of pieces) {
      pacer.next();
      expected += piece;
      await waitFor(async () => (await shownSoFar(app.driver)) === expected, { what: `"${expected}" shown` });
      // Nothing is copied or recorded while the answer grows.
      assert.equal(await readClipboard(), BEFORE);
      assert.equal(await totals(app.driver), null);
    }
    for (let rest = 0; rest < 3; rest += 1) pacer.next(); // the finish reason, the usage, [DONE]

    await waitForText(app.driver, "Text copied to clipboard!");
    assert.equal(await shownSoFar(app.driver), null);
    await waitForText(app.driver, "This answer comes in pieces.");
    assert.equal(await readClipboard(), "This answer comes in pieces.");
    await waitForText(app.driver, "20 tokens • 1 requests");
    assert.equal(provider.requests.length, 1);
  });

  it("says a stream cut off mid-way was not complete, and copies and records nothing", async () => {
    provider.respondWith((request) => streamedAnswer(request, ["Only the ", "start"], { cutOff: true }));
    await writeClipboard(BEFORE);
    await click(app.driver, button("Shorter"));
    await waitForText(app.driver, CUT_OFF);
    assert.equal(await readClipboard(), BEFORE);
    assert.equal(await totals(app.driver), "20 tokens • 1 requests");
  });

  it("stops a stream the user cancels, in the host too, and keeps nothing of it", async () => {
    const pacer = eventPacer();
    provider.respondWith((request) => streamedAnswer(request, ["Never ", "finished."], { pace: pacer.pace }));
    await writeClipboard(BEFORE);
    provider.requests.length = 0;
    await click(app.driver, button("Polite"));
    pacer.next();
    await waitFor(async () => (await shownSoFar(app.driver)) === "Never ", { what: "the first piece shown" });
    await click(app.driver, button("Cancel"));
    await waitFor(() => provider.requests[0]?.abandoned === true, { what: "the host hanging up" });
    assert.equal(await shownSoFar(app.driver), null);
    assert.equal(await readClipboard(), BEFORE);
    assert.equal(await totals(app.driver), "20 tokens • 1 requests");
  });

  it("still takes a whole answer from a server that does not stream", async () => {
    provider.respondWith((request) => providerAnswer(request, "Answered in one piece."));
    await click(app.driver, button("Formal"));
    await waitForText(app.driver, "Answered in one piece.");
    await waitFor(async () => (await readClipboard()) === "Answered in one piece.", { what: "the answer copied" });
    await waitForText(app.driver, "40 tokens • 2 requests");
  });
});
