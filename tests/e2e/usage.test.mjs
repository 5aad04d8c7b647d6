// The usage view in the real binary: the header's figures open it, its charts are drawn from
// the ledger's days, and its export goes through the desktop's own save dialog into a file the
// user picked.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { By } from "selenium-webdriver";

import { artifactsDir, launchWithDriver, newProfile } from "./lib/app.mjs";
import { activate, findWindows, pressKeys, screenshot, sh, waitFor } from "./lib/desktop.mjs";
import { ledgerPath } from "./lib/records.mjs";
import { scratchDir } from "./lib/scratch.mjs";
import { button, click, waitForText } from "./lib/view.mjs";

const DAY = 24 * 3600 * 1000;

/** Requests on three of the last days, newest first, as the host's file holds them (no days member: an older ledger). */
function ledgerOnSeveralDays(now = Date.now()) {
  const history = [
    [0, "openai", "gpt-4o", 0.0125],
    [0, "compatible", "llama3.1", 0],
    [2 * DAY, "openai", "gpt-4o", 0.025],
    [5 * DAY, "gemini", "gemini-2.5-flash", 0.005],
    [5 * DAY, "compatible", "llama3.1", null],
  ].map(([ago, provider, model, cost], index) => ({
    promptTokens: 100 * (index + 1),
    completionTokens: 50,
    totalTokens: 100 * (index + 1) + 50,
    cost,
    timestamp: now - ago - index * 1000,
    provider,
    model,
  }));
  const totalCost = history.reduce((sum, entry) => sum + (entry.cost ?? 0), 0);
  const totalTokens = history.reduce((sum, entry) => sum + entry.totalTokens, 0);
  return { totalCost, totalTokens, requestCount: history.length, history, unpricedCount: 1 };
}

function seedLedger(profile, ledger) {
  const file = ledgerPath(profile);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, JSON.stringify(ledger), { mode: 0o600 });
}

function useAppearance(profile, dark) {
  const dir = path.join(profile.env.XDG_CONFIG_HOME, "glib-2.0", "settings");
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, "keyfile"), `[org/gnome/desktop/interface]\ncolor-scheme='${dark ? "prefer-dark" : "default"}'\n`);
}

const launch = (profile) => launchWithDriver({ profile, env: { GSETTINGS_BACKEND: "keyfile" } });

/** How many pixels of the named chart hold paint: none until the chart is drawn. */
const PAINTED = `
  const canvas = document.querySelector('canvas[data-chart^="' + arguments[0] + '"]');
  if (!canvas || canvas.width === 0) return 0;
  const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  let painted = 0;
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) painted += 1;
  return painted;`;

async function openUsage(app) {
  await click(app.driver, By.css("button.stats-button"));
  await waitFor(() => app.driver.executeScript(PAINTED, "Cost per day"), { what: "the cost chart drawn" });
  await waitFor(() => app.driver.executeScript(PAINTED, "Tokens per day"), { what: "the tokens chart drawn" });
}

describe("usage you can see", () => {
  it("shows the header's figures for a ledger whose requests all cost nothing", async () => {
    const profile = newProfile();
    const free = ledgerOnSeveralDays();
    free.history = free.history.filter((entry) => entry.provider === "compatible").map((entry) => ({ ...entry, cost: 0 }));
    Object.assign(free, { requestCount: 2, totalCost: 0, unpricedCount: 0 });
    seedLedger(profile, free);
    const app = await launch(profile);
    try {
      await waitForText(app.driver, "Total: $0.00");
      await waitForText(app.driver, "2 requests");
    } finally {
      await app.stop();
    }
  });

  for (const dark of [false, true]) {
    it(`draws the charts from the ledger's days, with the values as text, in ${dark ? "dark" : "light"} mode`, async () => {
      const profile = newProfile();
      useAppearance(profile, dark);
      seedLedger(profile, ledgerOnSeveralDays());
      const app = await launch(profile);
      try {
        await openUsage(app);
        // The screen reader's table holds what the bars show: three days with requests.
        const spoken = await app.driver.executeScript(
          "return [...document.querySelectorAll('table[data-chart-values]')].map((table) => table.innerText)",
        );
        assert.equal(spoken.length, 2);
        const costDays = spoken[0].split("\n").slice(1).filter((row) => row.trim() !== "");
        assert.equal(costDays.length, 30);
        // Today, two days ago and five days ago cost something; a free or unpriced request adds nothing.
        assert.deepEqual(costDays.filter((row) => !row.endsWith("$0.00")).map((row) => row.split("\t")[1]), ["$0.0050", "$0.03", "$0.01"]);
        const totals = await app.driver.executeScript(
          "return [...document.querySelectorAll('.ant-table-row')].map((row) => row.innerText.replace(/\\s+/g, ' ').trim())",
        );
        assert.ok(totals.some((row) => row.startsWith("openai 2 ")), totals.join("\n"));
        assert.ok(totals.some((row) => row.startsWith("compatible 2 ") && row.endsWith(" 1")), totals.join("\n"));
        const [window] = await findWindows("Parlevo", app.appPid);
        await screenshot(path.join(artifactsDir, "screenshots", `e2e-usage-${dark ? "dark" : "light"}.png`), window);
      } finally {
        await app.stop();
      }
    });
  }

  it("exports every request held through the desktop's save dialog, read back row for row", async () => {
    const profile = newProfile();
    const ledger = ledgerOnSeveralDays();
    seedLedger(profile, ledger);
    const { dir } = scratchDir("parlevo-export-");
    const target = path.join(dir, "usage.csv");
    const app = await launch(profile);
    try {
      await openUsage(app);
      await click(app.driver, button("Export CSV"));
      const [dialog] = await waitFor(() => findWindows("Export usage", app.appPid).then((found) => (found.length ? found : null)), {
        what: "the save dialog",
      });
      await activate(dialog);
      // The name field has the focus with the offered name selected: a full path replaces it.
      await pressKeys("ctrl+a");
      await sh("xdotool", ["type", "--delay", "20", target]);
      await pressKeys("Return");
      await waitForText(app.driver, `Usage saved to ${target}`);

      const rows = readFileSync(target, "utf8").split("\r\n");
      assert.equal(rows[0], "date,provider,model,prompt_tokens,completion_tokens,total_tokens,cost");
      const oldestFirst = [...ledger.history].reverse();
      assert.deepEqual(
        rows.slice(1, -1).map((row) => row.split(",").slice(1)),
        oldestFirst.map((entry) => [
          entry.provider,
          entry.model,
          String(entry.promptTokens),
          String(entry.completionTokens),
          String(entry.totalTokens),
          entry.cost === null ? "" : String(entry.cost),
        ]),
      );
      assert.equal(rows.at(-1), "");
    } finally {
      await app.stop();
    }
  });
});
