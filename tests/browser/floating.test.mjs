// The floating window's layout classes in real Chromium, with the floating
// view that uses them.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, it } from "node:test";

import { SCREENSHOTS, providerAnswer, style, useServedView } from "./harness.mjs";

const CAPTURED = Array.from({ length: 12 }, (_, i) => `Captured line ${i + 1}:   kept  as typed`).join("\n");
const RESULT = Array.from({ length: 14 }, (_, i) => `Result line ${i + 1}`).join("\n");
const MIN_BUTTON_WIDTH = 3.3 * 36;

const served = useServedView();

async function floatingView(options = {}) {
  const opened = await served.open({
    label: "floating",
    viewport: { width: 600, height: 700 },
    captured: CAPTURED,
    answer: providerAnswer(RESULT),
    ...options,
  });
  await opened.page.waitForSelector(".floating-container");
  return opened;
}

const buttonBoxes = (page) =>
  page.locator(".enhancement-buttons > .ant-btn").evaluateAll((buttons) =>
    buttons.map((button) => {
      const box = button.getBoundingClientRect();
      return { top: Math.round(box.top), width: box.width };
    }),
  );

describe("floating view", () => {
  for (const scheme of ["light", "dark"]) {
    it(`lays out the captured text, the actions and a long result (${scheme})`, async () => {
      const { page, problems } = await floatingView({ colorScheme: scheme });
      assert.equal(
        await style(page, ".floating-container", "background-color"),
        scheme === "dark" ? "rgb(28, 28, 30)" : "rgb(245, 245, 247)",
      );
      assert.equal(await style(page, ".floating-header", "padding"), "12px 16px");
      const logo = await page.locator(".floating-logo").boundingBox();
      assert.deepEqual([logo.width, logo.height], [32, 32]);
      assert.equal(await style(page, ".section-label", "text-transform"), "uppercase");

      const original = page.locator(".original-text-card");
      assert.equal((await original.boundingBox()).height, 144);
      assert.ok(await original.evaluate((el) => el.scrollHeight > el.clientHeight), "the captured text scrolls in its card");
      assert.equal(await page.locator(".original-text-content").innerText(), CAPTURED);

      const rows = await buttonBoxes(page);
      assert.equal(rows.length, 7);
      assert.equal(rows[0].top, rows[1].top, "two buttons to a row");
      assert.notEqual(rows[1].top, rows[2].top);
      assert.ok(rows.every((box) => box.width >= MIN_BUTTON_WIDTH));

      await page.locator(".enhancement-buttons .ant-btn", { hasText: "Polite" }).click();
      const card = page.locator(".result-text-card");
      await card.waitFor();
      assert.equal((await card.boundingBox()).height, 198);
      assert.equal(await style(page, ".result-text-card", "overflow-y"), "auto");
      assert.ok(await card.evaluate((el) => el.scrollHeight > el.clientHeight), "the result scrolls in its card");
      assert.equal(await page.locator(".result-text").innerText(), RESULT);
      assert.equal(await page.evaluate(() => window.__clipboard), RESULT);

      await page.waitForTimeout(2500);
      await page.screenshot({ path: join(SCREENSHOTS, `floating-${scheme}.png`) });
      assert.deepEqual(problems, []);
    });
  }

  it("puts each action on its own row when two do not fit, never narrower than 118.8 px", async () => {
    const { page } = await floatingView({ viewport: { width: 260, height: 700 } });
    const rows = await buttonBoxes(page);
    assert.equal(new Set(rows.map((box) => box.top)).size, 7);
    assert.ok(rows.every((box) => box.width >= MIN_BUTTON_WIDTH));
  });

  it("loads none of the main window's code: no main page script, no settings or About dialog", async () => {
    const { requested } = await floatingView();
    const scripts = requested.filter((path) => path.endsWith(".js"));
    assert.ok(scripts.some((path) => /^\/assets\/floating-/.test(path)), scripts.join(" "));
    assert.deepEqual(
      scripts.filter((path) => /^\/assets\/(index|SettingsModal|AboutModal)-/.test(path)),
      [],
    );
  });
});
