// "Stream answers" with the real binary: the answer grows in the main window as
// the (fake) provider sends it, and is copied and recorded once, when complete;
// a stream cut off mid-way says so and keeps nothing, and so does one the user
// cancels. A stream that pours in endlessly leaves the window working, Cancel
// and Escape included, and ends with a message that says why.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { By } from "selenium-webdriver";

import { launchWithDriver, newProfile } from "./lib/app.mjs";
import { pressKeys, readClipboard, waitFor, writeClipboard } from "./lib/desktop.mjs";
import {
  endlessAnswer,
  eventPacer,
  providerAnswer,
  startFakeProvider,
  streamedAnswer,
  wantsStream,
} from "./lib/fakeProvider.mjs";
import { accountOf, clearKeys } from "./lib/keyring.mjs";
import { button, click, closeDialog, find, openSettings, switchOn, waitForText } from "./lib/view.mjs";

const KEY = "sk-e2e-stream-41c7";
const CUT_OFF =
  "The answer stopped before it was complete, so nothing was copied. Try again, and check your network if it keeps happening.";
const BEFORE = "on the clipboard before";
const OUTPUT_LIMIT =
  "The answer was cut off before it ended: the model reached its output limit, so nothing was copied. Try a shorter text or choose another model.";
const TOO_LARGE =
  "The answer grew past 16 MiB, far more than any rewrite, so it was stopped. Try again, or choose another model if it keeps happening.";
const TOO_LONG =
  "The answer grew past a million characters, far more than a rewrite, so it was stopped and nothing was copied. Try a shorter text or choose another model.";
const ENDLESS_LINE =
  "The server sent more than 4 MiB without a line break, which no streamed answer does, so it was stopped. Try again, or turn off Stream answers in Settings if it keeps happening.";
const TEXT_BOX = By.css('textarea[aria-label="Text to enhance"]');

/** The streamed answer as the main window shows it while it arrives; null when none is shown. */
const shownSoFar = (driver) =>
  driver.executeScript('return document.querySelector("[data-testid=partial-result]")?.textContent ?? null');

const bodyHas = async (driver, text) => (await driver.executeScript("return document.body.innerText")).includes(text);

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
    await switchOn(app, "Stream answers", "streamAnswers");
    await closeDialog(app.driver);
    // Keys typed while the dialog fades out would land in it.
    await waitFor(
      () => app.driver.executeScript('return [...document.querySelectorAll(".ant-modal-wrap")].every((wrap) => wrap.style.display === "none")'),
      { what: "the settings dialog closed" },
    );
    const input = await find(app.driver, TEXT_BOX);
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
    // The earlier answer is back, no longer claiming to be on the clipboard.
    await waitForText(app.driver, "This answer comes in pieces.");
    assert.equal(await bodyHas(app.driver, "Text copied to clipboard!"), false);
  });

  it("still takes a whole answer from a server that does not stream", async () => {
    provider.respondWith((request) => providerAnswer(request, "Answered in one piece."));
    await click(app.driver, button("Formal"));
    await waitForText(app.driver, "Answered in one piece.");
    await waitFor(async () => (await readClipboard()) === "Answered in one piece.", { what: "the answer copied" });
    await waitForText(app.driver, "40 tokens • 2 requests");
  });

  it("says an answer stopped at the output limit was cut off, copies nothing and records its usage", async () => {
    provider.respondWith((request) => streamedAnswer(request, ["This answer ", "stops mid"], { atLimit: true }));
    await writeClipboard(BEFORE);
    await click(app.driver, button("Natural"));
    await waitForText(app.driver, OUTPUT_LIMIT);
    assert.equal(await readClipboard(), BEFORE);
    await waitForText(app.driver, "60 tokens • 3 requests");
  });

  for (const { kind, says } of [
    { kind: "tiny", says: TOO_LARGE },
    { kind: "text", says: TOO_LONG },
    { kind: "line", says: ENDLESS_LINE },
  ]) {
    it(`ends an endless stream of ${kind === "line" ? "one unending line" : `${kind} events`} and says why`, async () => {
      provider.requests.length = 0;
      provider.respondWith(() => endlessAnswer(kind));
      await writeClipboard(BEFORE);
      await click(app.driver, button("Longer"));
      // Sixteen mebibytes take the host a few seconds to pass on, however fast the server writes.
      await waitForText(app.driver, says, 60000);
      await waitFor(() => provider.requests[0]?.abandoned === true, { what: "the host hanging up" });
      assert.equal(await shownSoFar(app.driver), null);
      assert.equal(await readClipboard(), BEFORE);
      assert.equal(await totals(app.driver), "60 tokens • 3 requests");
    });
  }

  for (const [how, stop] of [
    ["Cancel", () => click(app.driver, button("Cancel"))],
    ["Escape", () => pressKeys("Escape")],
  ]) {
    it(`stops a stream pouring in with ${how}, and the window takes typing meanwhile`, async () => {
      provider.requests.length = 0;
      // Megabytes of tiny events, then the stream stays open.
      provider.respondWith(() => endlessAnswer("tiny", { upTo: 8 << 20 }));
      await writeClipboard(BEFORE);
      await click(app.driver, button("Creative"));
      await waitFor(async () => ((await shownSoFar(app.driver)) ?? "").endsWith("aaa"), { what: "the stream shown" });
      const input = await find(app.driver, TEXT_BOX);
      await input.sendKeys(" typed");
      await waitFor(async () => (await input.getAttribute("value")).endsWith(" typed"), { what: "the typing shown" });
      await stop();
      await waitFor(() => provider.requests[0]?.abandoned === true, { what: "the host hanging up" });
      await waitFor(async () => (await shownSoFar(app.driver)) === null, { what: "the stream gone from the window" });
      assert.equal(await bodyHas(app.driver, "Enhancement Failed"), false);
      assert.equal(await readClipboard(), BEFORE);
      assert.equal(await totals(app.driver), "60 tokens • 3 requests");
    });
  }
});
