// A profile whose settings and ledger an earlier version kept in the pages'
// storage: the first start of this one moves them into the host's files, and
// nothing of them is lost on the way or at the next start.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, describe, it } from "node:test";

import { By } from "selenium-webdriver";

import { launchWithDriver, newProfile } from "./lib/app.mjs";
import { waitFor } from "./lib/desktop.mjs";
import { accountOf, clearKeys, lookupKey } from "./lib/keyring.mjs";
import { ledgerPath, modeOf, settingsPath, storedLedger, storedSettings } from "./lib/records.mjs";
import { find, waitForText } from "./lib/view.mjs";

const PLAIN_KEY = "sk-e2e-earlier-plain-5d1e";
const OPTIONS = [
  { label: "Pirate", prompt: "Talk like a pirate.", id: "custom_1700000000000" },
  { label: "Haiku", prompt: "Rewrite as a haiku.", id: "custom_1700000000001" },
];
const PAGE_SETTINGS = {
  provider: "openai",
  apiKey: PLAIN_KEY,
  modelName: "gpt-4o",
  customOptions: OPTIONS,
  streamAnswers: true,
  actionShortcuts: { makeFormal: "CommandOrControl+Alt+F" },
};

function pageLedger() {
  const history = Array.from({ length: 100 }, (_, index) => ({
    promptTokens: 10,
    completionTokens: 5,
    totalTokens: 15,
    cost: 0.0001,
    timestamp: 1_700_000_000_000 - index * 1000,
    provider: "openai",
    model: "gpt-4o",
  }));
  return { totalCost: 0.0137, totalTokens: 1742, requestCount: 117, history, unpricedCount: 3 };
}

// The file holds the page's ledger whole, and the days of its history counted from it.
function assertLedgerKept(profile, ledger) {
  const { days, ...kept } = storedLedger(profile);
  assert.deepEqual(kept, ledger);
  assert.equal(
    days.reduce((sum, day) => sum + day.requests, 0),
    ledger.history.length,
  );
}

const storedPageRecords = (app) =>
  app.driver.executeScript(
    "return [localStorage.getItem('parlevo-settings'), localStorage.getItem('parlevo-token-stats')]",
  );

describe("records kept by an earlier version", () => {
  after(() => clearKeys(accountOf("openai")));

  it("moves the page-stored settings, custom actions and ledger into private files, once and for good", async () => {
    clearKeys(accountOf("openai"));
    const profile = newProfile();
    const ledger = pageLedger();

    // What an earlier version leaves: its records in the pages' storage, no host files.
    let app = await launchWithDriver({ profile });
    try {
      await app.driver.executeScript(
        "localStorage.setItem('parlevo-settings', arguments[0]); localStorage.setItem('parlevo-token-stats', arguments[1]);",
        JSON.stringify(PAGE_SETTINGS),
        JSON.stringify(ledger),
      );
    } finally {
      await app.stop(); // the engine writes the page's storage out by the end
    }
    rmSync(settingsPath(profile), { force: true });
    rmSync(ledgerPath(profile), { force: true });

    app = await launchWithDriver({ profile });
    try {
      await waitFor(() => storedLedger(profile)?.history?.length === 100, { what: "the ledger in its file" });
      const settings = storedSettings(profile);
      assert.deepEqual(
        [settings.provider, settings.modelName, settings.customOptions, settings.streamAnswers, settings.actionShortcuts],
        ["openai", "gpt-4o", OPTIONS, true, PAGE_SETTINGS.actionShortcuts],
      );
      assert.equal(settings.apiKey, undefined, "the plain-text key stays out of the file");
      await waitFor(() => lookupKey(accountOf("openai")) === PLAIN_KEY, { what: "the plain-text key in the keyring" });
      assertLedgerKept(profile, ledger);
      assert.equal(modeOf(settingsPath(profile)), 0o600);
      assert.equal(modeOf(ledgerPath(profile)), 0o600);
      await waitFor(async () => (await storedPageRecords(app)).every((record) => record === null), {
        what: "the page records cleared once the files held them",
      });
      await find(app.driver, By.xpath('//button[normalize-space(.)="Pirate"]'));
      await waitForText(app.driver, "117 requests");
    } finally {
      await app.stop();
    }

    app = await launchWithDriver({ profile });
    try {
      await find(app.driver, By.xpath('//button[normalize-space(.)="Haiku"]'));
      await waitForText(app.driver, "117 requests");
      assertLedgerKept(profile, ledger);
      assert.equal(storedSettings(profile).modelName, "gpt-4o");
    } finally {
      await app.stop();
    }
  });
});
