// Where the real binary lets a view send, and what it asks and says about a
// server: an address that reads as another server is refused before any
// question, the question names the server as it is reached, a request cannot
// climb out of the allowed base, an oversized key is refused, and a server
// whose certificate this computer does not trust is said to be one.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { By } from "selenium-webdriver";

import { HOST_CALL, launchWithDriver, newProfile } from "./lib/app.mjs";
import { ACCESSIBLE_ENV, windowLabels } from "./lib/accessible.mjs";
import { activate, findWindows, pressKeys, waitFor } from "./lib/desktop.mjs";
import { startFakeProvider } from "./lib/fakeProvider.mjs";
import { accountOf, clearKeys, lookupKey } from "./lib/keyring.mjs";
import { button, click, find, openSettings, waitForText } from "./lib/view.mjs";

const QUESTION = "Allow this server?";
// The same title as a pattern: xdotool reads it as a regular expression.
const QUESTION_TITLE = "Allow this server\\?";

/** A profile whose host already allows `base`, as a run before it left it. */
function profileAllowing(base) {
  const profile = newProfile();
  const config = path.join(profile.env.XDG_CONFIG_HOME, "parlevo");
  mkdirSync(config, { recursive: true });
  writeFileSync(path.join(config, "approved-server"), `${base}\n`);
  return profile;
}

describe("a server's address", () => {
  let local;
  let untrusted;
  before(async () => {
    // `untrusted` speaks https with a certificate from an authority of its own, as a self-signed server does.
    [local, untrusted] = await Promise.all([startFakeProvider({ plain: true }), startFakeProvider()]);
  });
  after(async () => Promise.all([local, untrusted].map((server) => server?.stop())));

  it("that reads as another server is refused before any question, and the question names the server as it is reached", async () => {
    const app = await launchWithDriver({ env: ACCESSIBLE_ENV });
    const call = (name, args) => app.callPage(HOST_CALL, "op", name, args);
    try {
      const refused = [
        // shown right to left after the mark: https://evil.example/v1/ followed by "api.openai.com//:sptth" reversed
        ["https://evil.example/v1/\u202Emoc.ia\u006e\u0065\u0070\u006f.ipa//:sptth", /control characters or invisible marks/],
        ["https://\u0430pi.openai.com/v1", /mixes letters of different scripts/], // a Cyrillic "а"
        ["https://remote.example/v1/%2e%2e/admin", /encoded dot, slash or backslash/],
      ];
      for (const [baseUrl, because] of refused) {
        const answer = await call("endpoint.approve", { baseUrl });
        assert.equal(answer.ok, false, baseUrl);
        assert.match(answer.error, because);
      }
      assert.deepEqual(await findWindows(QUESTION_TITLE, app.appPid), []);

      // A name in one other script is a name, shown as the one it is looked up by.
      const asked = call("endpoint.approve", { baseUrl: "https://\u0440\u0435\u0434\u0438\u0441.example/v1" });
      const [dialog] = await waitFor(() => findWindows(QUESTION_TITLE, app.appPid).then((ids) => ids.length && ids), {
        what: "the host's question",
      });
      const labels = await waitFor(async () => {
        const read = await windowLabels(app.appPid, QUESTION);
        return read.length > 1 && read;
      }, { what: "the question's text" });
      const detail = labels.find((text) => text.includes("Allow it only if you trust this server."));
      assert.match(detail, /\n\nhttps:\/\/xn--d1abk3ai\.example\/v1\n\nServer: xn--d1abk3ai\.example\n\n/);
      await activate(dialog);
      await pressKeys("Escape");
      assert.equal((await asked).ok, false);
    } finally {
      await app.stop();
    }
  });

  it("lets no request climb out of the allowed base through encoded dots or slashes", async () => {
    const base = `${local.origin}/v1`;
    const app = await launchWithDriver({ profile: profileAllowing(base) });
    const call = (name, args) => app.callPage(HOST_CALL, "op", name, args);
    try {
      local.requests.length = 0;
      const listed = await call("server.models", { baseUrl: base });
      assert.equal(listed.ok, true, listed.error);
      for (const baseUrl of [`${base}/%2e%2e/admin`, `${base}/..%2Fadmin`, `${base}/models/..%5c..%5cadmin`]) {
        const refused = await call("server.models", { baseUrl });
        assert.deepEqual(refused, {
          ok: false,
          error: "Refused: the request address's path may not hold an encoded dot, slash or backslash",
        });
      }
      assert.deepEqual(local.requests.map((request) => request.path), ["/v1/models"]);
    } finally {
      await app.stop();
    }
  });

  it("refuses to keep a key far longer than any API key", async () => {
    const account = accountOf("compatible");
    clearKeys(account);
    const app = await launchWithDriver();
    const call = (name, args) => app.callPage(HOST_CALL, "op", name, args);
    try {
      assert.equal((await call("credentials.set", { provider: "compatible", key: "sk-local" })).ok, true);
      const refused = await call("credentials.set", { provider: "compatible", key: "k".repeat(10 << 20) });
      assert.deepEqual(refused, {
        ok: false,
        error: "This key is too long to be an API key (more than 4 KB); check what was pasted",
      });
      assert.equal(lookupKey(account), "sk-local");
    } finally {
      await app.stop();
      clearKeys(account);
    }
  });

  it("says that a server's certificate is not trusted, in the settings too", async () => {
    const base = `${untrusted.origin}/v1`;
    // No test authority: the system's store decides, as for the user.
    const app = await launchWithDriver({ profile: profileAllowing(base) });
    const untrustedSentence =
      "The server's certificate is not trusted by this computer (it may be self-signed), so nothing was sent. Give the " +
      "server a certificate from an authority this computer trusts, or use the http:// address of a server on this computer.";
    try {
      const listed = await app.callPage(HOST_CALL, "op", "server.models", { baseUrl: base });
      assert.deepEqual(listed, { ok: false, error: untrustedSentence });

      await openSettings(app.driver);
      await click(app.driver, By.xpath('//input[@id="provider"]/ancestor::div[contains(concat(" ", @class, " "), " ant-select ")]'));
      await click(app.driver, By.xpath('//div[contains(concat(" ", @class, " "), " ant-select-item-option ") and normalize-space(.)="OpenAI-compatible"]'));
      await (await find(app.driver, By.css('input[aria-label="Server URL"]'))).sendKeys(base);
      await click(app.driver, button("Connect"));
      await waitForText(app.driver, untrustedSentence);
      assert.deepEqual(untrusted.requests, []);
    } finally {
      await app.stop();
    }
  });
});
