// The main window's first frame, drawn at build time into index.html, against the
// page its script then draws: the same pixels in both appearances, so the window
// shows no jump when the script takes over, and no console noise on the way.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";

import { SCREENSHOTS, motionSettled, useServedView } from "./harness.mjs";

const served = useServedView();

const logoShown = (page) => page.waitForFunction(() => document.querySelector(".app-logo")?.complete === true);

describe("first frame", () => {
  for (const colorScheme of ["light", "dark"]) {
    it(`is drawn before the script and matches the drawn page (${colorScheme})`, async () => {
      const { page, problems } = await served.open({ colorScheme });
      await page.locator(".first-frame").waitFor({ state: "detached" });
      await motionSettled(page);
      await logoShown(page);
      const drawn = await page.screenshot();

      // The same page with no script at all: what the window shows before the script has run.
      const bare = await page.context().newPage();
      await bare.route(/\.js$/, (route) => route.abort());
      await bare.setViewportSize(page.viewportSize());
      await bare.emulateMedia({ colorScheme });
      await bare.goto(page.url());
      await bare.locator(".first-frame .app-header").waitFor();
      await logoShown(bare);
      const first = await bare.screenshot();
      await bare.close();

      if (!first.equals(drawn)) {
        writeFileSync(join(SCREENSHOTS, `first-frame-${colorScheme}-drawn.png`), drawn);
        writeFileSync(join(SCREENSHOTS, `first-frame-${colorScheme}-before-script.png`), first);
      }
      assert.ok(first.equals(drawn), `the first frame and the drawn page differ (screenshots in ${SCREENSHOTS})`);
      assert.deepEqual(problems, []);
    });
  }
});
