// The warning that a key is missing, in real Chromium: its OK button keeps the
// focus, so Enter dismisses it, and the settings open after it, focused.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { motionSettled, useServedView } from "./harness.mjs";

const served = useServedView();

const notice = (page) => page.getByRole("dialog", { name: "API Key Required" });
const settings = (page) => page.getByRole("dialog", { name: /^Settings/ });

describe("the API Key Required warning", () => {
  for (const cause of ["an action pressed", "a capture"]) {
    it(`after ${cause}, is dismissed by Enter and leaves the settings open and focused`, async () => {
      const { page, problems } = await served.open({ apiKey: "" });
      if (cause === "a capture") {
        await page.waitForFunction(() => window.__hostCalls.some((call) => call.name === "capture.listen"));
        // As the host tells it: the notice, then the settings asked for.
        await page.evaluate(() => {
          window.__parlevoHostEvent({ type: "capture.notice", payload: { kind: "keyRequired" } });
          window.__parlevoHostEvent({ type: "openSettings", payload: null });
        });
      } else {
        await page.getByRole("textbox", { name: "Text to enhance" }).fill("hello");
        await page.getByRole("button", { name: "Fix Grammar", exact: true }).click();
      }
      await notice(page).waitFor();
      await motionSettled(page);
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), "OK");

      await page.keyboard.press("Enter");
      await notice(page).waitFor({ state: "detached" });
      await settings(page).getByRole("tab", { name: "API Configuration" }).waitFor();
      await motionSettled(page);
      assert.ok(await settings(page).evaluate((dialog) => dialog.contains(document.activeElement)), "the settings have the focus");
      assert.deepEqual(problems, []);
    });
  }
});
