// Every text the views draw, against the background it is drawn on, meets
// WCAG AA in both appearances: the main and floating views through a request's
// states (empty, streaming, the result with its changes marked, a failure),
// and the settings dialog's tabs.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { lowContrast } from "./contrast.mjs";
import { motionSettled, providerAnswer, providerFailure, streamedAnswer, useServedView } from "./harness.mjs";

const served = useServedView();

const SETTINGS = {
  customOptions: [{ label: "Add Emojis", prompt: "Add emojis", id: "custom_1700000000000" }],
  streamAnswers: true,
};
const ORIGINAL = "hi team, we dont go home before the release";
const RESULT = "Hi team, we don't go home before the release.";
const STREAMED = streamedAnswer(["Hi team,", "Hi team, we don't"], RESULT);

/** Checks the page in each of its states; what falls short is listed by state. */
function checker(page, selector) {
  const found = [];
  return {
    async check(state) {
      await motionSettled(page);
      const { checked, problems } = await lowContrast(page, selector);
      assert.ok(checked >= 5, `${state}: only ${checked} texts found`);
      found.push(...problems.map((problem) => ({ state, ...problem })));
    },
    found,
  };
}

for (const colorScheme of ["light", "dark"]) {
  describe(`${colorScheme} appearance`, () => {
    it("the main view's texts meet AA contrast", async () => {
      const { page } = await served.open({ colorScheme, settings: SETTINGS, answer: STREAMED });
      await page.waitForSelector(".app-header");
      const { check, found } = checker(page, "body");
      await check("empty");

      await page.getByRole("textbox", { name: "Text to enhance" }).fill(ORIGINAL);
      await check("text typed");
      await page.getByRole("button", { name: "Fix Grammar", exact: true }).click();
      await page.getByText("Hi team, we don't").waitFor();
      await check("streaming");
      await page.evaluate(() => window.__finishAnswer());
      await page.getByText("Text copied to clipboard!").waitFor();
      await page.getByRole("switch", { name: "Show changes" }).click();
      await page.locator(".result-paragraph del").first().waitFor();
      await check("result with its changes");
      assert.deepEqual(found, []);
    });

    it("a failure in the main view meets AA contrast", async () => {
      const { page } = await served.open({ colorScheme, answer: providerFailure("The provider refused the API key.") });
      await page.waitForSelector(".app-header");
      const { check, found } = checker(page, "body");
      await page.getByRole("textbox", { name: "Text to enhance" }).fill(ORIGINAL);
      await page.getByRole("button", { name: "Formal", exact: true }).click();
      await page.getByText("Enhancement Failed", { exact: true }).waitFor();
      await check("failure");
      assert.deepEqual(found, []);
    });

    it("the floating view's texts meet AA contrast", async () => {
      const { page } = await served.open({
        label: "floating",
        colorScheme,
        viewport: { width: 600, height: 1000 },
        settings: SETTINGS,
        captured: ORIGINAL,
        answer: STREAMED,
      });
      await page.waitForSelector(".floating-container");
      const { check, found } = checker(page, "body");
      await check("captured");
      await page.getByRole("button", { name: "Polite", exact: true }).click();
      await page.getByText("Hi team, we don't").waitFor();
      await check("streaming");
      await page.evaluate(() => window.__finishAnswer());
      await page.getByRole("switch", { name: "Show changes" }).click();
      await page.locator(".result-text del").first().waitFor();
      await check("result with its changes");
      await page.getByRole("button", { name: "Copy Again" }).click();
      await page.getByText(/Closing in/).waitFor();
      await check("closing");
      assert.deepEqual(found, []);
    });

    it("a failure in the floating view meets AA contrast", async () => {
      const { page } = await served.open({
        label: "floating",
        colorScheme,
        captured: ORIGINAL,
        answer: providerFailure("The provider refused the API key."),
      });
      await page.waitForSelector(".floating-container");
      const { check, found } = checker(page, "body");
      await page.getByRole("button", { name: "Shorter", exact: true }).click();
      await page.getByText("Enhancement Failed", { exact: true }).waitFor();
      await check("failure");
      assert.deepEqual(found, []);
    });

    it("the settings dialog's tabs meet AA contrast", async () => {
      const { page } = await served.open({
        colorScheme,
        settings: { ...SETTINGS, provider: "compatible" },
        answer: providerAnswer(RESULT),
      });
      await page.getByRole("button", { name: "Settings" }).click();
      await page.getByRole("tab", { name: "API Configuration" }).waitFor();
      const { check, found } = checker(page, ".ant-modal");
      await check("API Configuration");
      for (const tab of ["Enhancement Options", "Shortcuts", "General"]) {
        await page.getByRole("tab", { name: tab }).click();
        await page.getByRole("tab", { name: tab, selected: true }).waitFor();
        await check(tab);
      }
      assert.deepEqual(found, []);
    });
  });
}
