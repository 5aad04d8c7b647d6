// Windows open inside the screen's work area where their own size does not fit:
// on a laptop's 1366x768 screen, and on 1920x1080 at a scale of 2 (960x540).
// Each screen runs in a desktop session of its own, so this file starts
// itself again inside one per screen.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { By } from "selenium-webdriver";

import { launchWithDriver, newProfile } from "./lib/app.mjs";
import {
  activate,
  findWindows,
  frameGeometry,
  pressKeys,
  reserveBottomEdge,
  waitFor,
  workArea,
} from "./lib/desktop.mjs";
import { providerAnswer, startFakeProvider } from "./lib/fakeProvider.mjs";
import { startFixture } from "./lib/fixture.mjs";
import { accountOf, storeKey } from "./lib/keyring.mjs";
import { button, click, closeDialog, openSettings, switchToView, waitForText } from "./lib/view.mjs";

const thisFile = fileURLToPath(import.meta.url);
const sessionScript = path.resolve(path.dirname(thisFile), "../session.sh");

const SCREENS = [
  { name: "a 1366x768 laptop screen", screen: "1366x768x24", scale: 1 },
  { name: "1920x1080 at a scale of 2", screen: "1920x1080x24", scale: 2 },
];
// Logical pixels, as the windows are defined.
const MAIN = { width: 1200, height: 800 };
const FLOATING = { width: 600, height: 700 };
// A panel's strip at the bottom: the work area is smaller than the screen.
const PANEL_HEIGHT = 48;

// Scrolled to as a user would (wheel or keyboard moves the same scroll containers), the button
// named arguments[0] lies wholly inside the page's viewport.
const SCROLLED_INTO_VIEW = `
  const target = [...document.querySelectorAll("button")].find((each) => each.textContent.trim() === arguments[0]);
  if (!target) return "no such button";
  target.scrollIntoView({ block: "nearest" });
  const box = target.getBoundingClientRect();
  return box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth;
`;
// The element arguments[0] selects lies wholly inside the viewport.
const IN_VIEW = `
  const target = document.querySelector(arguments[0]);
  if (!target) return "nothing at " + arguments[0];
  const box = target.getBoundingClientRect();
  return box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth;
`;

const screenCase = SCREENS.find((screen) => screen.name === process.env.PARLEVO_WINDOW_SIZE_SCREEN);

/**
 * The window's frame lies inside the work area. In each direction it has either its defined size
 * or, where that would not fit, fills the work area (to a pixel of the scale's rounding).
 */
async function assertFits(id, wanted, scale) {
  const area = await workArea();
  const { client, frame } = await frameGeometry(id);
  const where = `window ${JSON.stringify(frame)} in the work area ${JSON.stringify(area)}`;
  assert.ok(frame.x >= area.x && frame.y >= area.y, where);
  assert.ok(frame.x + frame.width <= area.x + area.width && frame.y + frame.height <= area.y + area.height, where);
  for (const [side, along] of [["width", "width"], ["height", "height"]]) {
    const defined = wanted[side] * scale;
    if (defined + frame[along] - client[along] <= area[along]) assert.equal(client[side], defined, `${side}: ${where}`);
    else assert.ok(frame[along] >= area[along] - scale, `${side} should fill the work area: ${where}`);
  }
}

if (!screenCase) {
  describe("windows fit the screen", () => {
    for (const { name, screen, scale } of SCREENS) {
      it(`on ${name}`, async () => {
        const env = { ...process.env, PARLEVO_SCREEN: screen, GDK_SCALE: String(scale), PARLEVO_WINDOW_SIZE_SCREEN: name };
        // A session of its own, and a test run of its own rather than a part of this one.
        delete env.PARLEVO_IN_SESSION;
        delete env.NODE_TEST_CONTEXT;
        try {
          await promisify(execFile)(sessionScript, [process.execPath, "--test", thisFile], {
            env,
            maxBuffer: 16 * 1024 * 1024,
          });
        } catch (failure) {
          assert.fail(`the session on ${name} failed:\n${failure.stdout}\n${failure.stderr}`);
        }
      });
    }
  });
} else {
  describe(`windows on ${screenCase.name}`, () => {
    let fixture;
    let app;
    let mainId;
    let provider;

    before(async () => {
      provider = await startFakeProvider();
      // Long enough that the result reaches past the floating window's height at this size.
      provider.respondWith((request) => providerAnswer(request, "A rewritten sentence that goes on. ".repeat(60)));
      storeKey(accountOf("openai"), "sk-e2e-window-size");
      fixture = await startFixture({ text: "fits on the screen" });
      const screenArea = await workArea();
      await reserveBottomEdge(fixture.window, PANEL_HEIGHT);
      await waitFor(async () => (await workArea()).height === screenArea.height - PANEL_HEIGHT, {
        what: "the panel's strip to leave the work area",
      });
      app = await launchWithDriver({ profile: newProfile(), env: provider.env() });
      await waitForText(app.driver, "Fix Grammar");
      [mainId] = await waitFor(() => findWindows("Parlevo", app.appPid).then((ids) => ids.length && ids), {
        what: "the main window",
      });
      await app.captureShortcutReady();
    });
    after(async () => {
      await app?.stop();
      await fixture?.stop();
      await provider?.stop();
    });

    // The window manager may still be carrying out the window's last move.
    const fits = (id, wanted) =>
      waitFor(async () => (await assertFits(id, wanted, screenCase.scale), true), { what: "the window to fit" });

    it("opens the main window inside the work area, as large as it allows", async () => {
      await fits(mainId, MAIN);
    });

    it("opens the floating window of a capture inside the work area", async () => {
      await activate(fixture.window);
      await pressKeys("ctrl+shift+g");
      const [floating] = await waitFor(async () => {
        const ids = (await findWindows("Parlevo", app.appPid)).filter((id) => id !== mainId);
        return ids.length ? ids : null;
      }, { what: "the floating window" });
      await switchToView(app.driver, "floating");
      await waitFor(async () => (await app.driver.findElements(By.css(".original-text-content"))).length, {
        what: "the captured text",
      });
      await fits(floating, FLOATING);
    });

    it("lets the user reach a long result and its Copy button in the floating window", async () => {
      await click(app.driver, button("Formal"));
      await waitForText(app.driver, "Copy Again");
      assert.equal(await app.driver.executeScript(SCROLLED_INTO_VIEW, "Copy Again"), true);
    });

    it("keeps the settings dialog's title and close button in view with the compatible server chosen", async () => {
      await switchToView(app.driver, "main");
      await openSettings(app.driver);
      await click(app.driver, By.xpath('//input[@id="provider"]/ancestor::div[contains(concat(" ", @class, " "), " ant-select ")]'));
      await click(app.driver, By.xpath('//div[contains(concat(" ", @class, " "), " ant-select-item-option ") and normalize-space(.)="OpenAI-compatible"]'));
      await waitForText(app.driver, "Server URL");
      assert.equal(await app.driver.executeScript(IN_VIEW, ".ant-modal-close"), true);
      assert.equal(await app.driver.executeScript(IN_VIEW, ".ant-modal-title"), true);
      await closeDialog(app.driver);
    });
  });
}
