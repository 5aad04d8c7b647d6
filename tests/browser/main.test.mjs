// The main window's view in real Chromium: theme colours, layout metrics and
// screenshots of the main view and its dialogs in both appearances.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, it } from "node:test";

import { SCREENSHOTS, motionSettled, providerAnswer, style, useServedView } from "./harness.mjs";

const COLOURS = {
  light: { layout: "rgb(245, 245, 247)", container: "rgb(255, 255, 255)", primary: "rgb(19, 104, 214)", onPrimary: "rgb(255, 255, 255)" },
  dark: { layout: "rgb(28, 28, 30)", container: "rgb(44, 44, 46)", primary: "rgb(106, 174, 255)", onPrimary: "rgb(28, 28, 30)" },
};

const SETTINGS_WITH_OPTIONS = {
  provider: "openai",
  modelName: "gpt-5-nano",
  customOptions: [
    { label: "Add Emojis", prompt: "Add emojis", id: "custom_1700000000000" },
    { label: "Simplify", prompt: "Simplify for beginners", id: "custom_1700000000001" },
  ],
};

const RESULT = "Hi team,\n\nThank you for the quick update on the release. I will review the changes this afternoon and send my notes by tomorrow morning.\n\nBest regards,\nAlex";

const served = useServedView();

async function mainView(colorScheme, options = {}) {
  const opened = await served.open({
    colorScheme,
    settings: SETTINGS_WITH_OPTIONS,
    answer: providerAnswer(RESULT),
    ...options,
  });
  await opened.page.waitForSelector(".app-header");
  return opened;
}

const shot = (page, name) => page.screenshot({ path: join(SCREENSHOTS, `${name}.png`) });
const textBox = (page) => page.getByRole("textbox", { name: "Text to enhance" });
const action = (page, label) => page.locator(".ant-btn", { hasText: label }).first();

for (const scheme of ["light", "dark"]) {
  describe(`${scheme} appearance`, () => {
    it("resolves the theme's colours on the layout, containers and primary buttons", async () => {
      const { page, problems } = await mainView(scheme);
      const colours = COLOURS[scheme];
      assert.equal(await style(page, ".app-container", "background-color"), colours.layout);
      const field = page.locator(".ant-input-textarea-affix-wrapper, .ant-input-affix-wrapper").first();
      assert.equal(await field.evaluate((el) => getComputedStyle(el).backgroundColor), colours.container);

      await page.getByRole("button", { name: "Settings" }).click();
      // The dialog's code loads on this first open: there is no motion to wait for before it is drawn.
      await page.getByRole("tab", { name: "API Configuration" }).waitFor();
      await motionSettled(page);
      await page.getByRole("tab", { name: "Enhancement Options" }).click();
      await page.getByRole("tab", { name: "Enhancement Options", selected: true }).waitFor();
      await page.getByRole("button", { name: /Add Custom Option/ }).click();
      const add = page.locator(".ant-btn-primary", { hasText: "Add Option" });
      await add.waitFor();
      assert.equal(await add.evaluate((el) => getComputedStyle(el).backgroundColor), colours.primary);
      assert.equal(await add.evaluate((el) => getComputedStyle(el).color), colours.onPrimary);
      // No button anywhere carries a drop shadow.
      const shadows = await page.locator(".ant-btn").evaluateAll((buttons) => [...new Set(buttons.map((b) => getComputedStyle(b).boxShadow))]);
      assert.deepEqual(shadows, ["none"]);
      assert.deepEqual(problems, []);
    });

    it("shows no issue link while no contact address is configured, as shipped", async () => {
      const { page } = await mainView(scheme);
      const footer = page.locator(".app-footer");
      await footer.waitFor();
      assert.equal(await footer.getByRole("link").count(), 0);
      assert.match(await footer.innerText(), /^© \d{4} /);
    });

    it("renders the main view with a result, the settings tabs and the About dialog", async () => {
      const { page, problems } = await mainView(scheme);
      await textBox(page).fill("hi team, thanks for quick update on release. i will review the changes this afternoon and send you my notes by tomorow morning.\n\nbest,\nAlex");
      await action(page, "Fix Grammar").click();
      await page.getByText("Text copied to clipboard!").waitFor();
      assert.equal(await page.evaluate(() => window.__clipboard), RESULT);
      assert.equal(await page.locator(".result-paragraph").innerText(), RESULT);
      await page.getByText("Total: $0.0002").waitFor();
      await shot(page, `main-${scheme}`);

      await page.getByRole("button", { name: "Settings" }).click();
      await page.getByRole("tab", { name: "API Configuration" }).waitFor();
      await motionSettled(page);
      await shot(page, `settings-api-${scheme}`);
      await page.getByRole("tab", { name: "Enhancement Options" }).click();
      await page.getByRole("tab", { name: "Enhancement Options", selected: true }).waitFor();
      await motionSettled(page);
      await shot(page, `settings-options-${scheme}`);
      await page.keyboard.press("Escape");
      await page.getByRole("tab", { name: "Enhancement Options" }).waitFor({ state: "hidden" });

      await page.getByRole("button", { name: "About Parlevo" }).click();
      await page.getByText("Build Version").waitFor();
      await motionSettled(page);
      await shot(page, `about-${scheme}`);
      await page.getByText("Privacy & Security").click();
      await page.getByText("Support Development").click();
      const code = page.getByRole("img", { name: "VietQR - Support Parlevo" });
      await code.waitFor();
      await motionSettled(page);
      await page.getByText("Scan to support via VietQR").scrollIntoViewIfNeeded();
      const box = await code.boundingBox();
      assert.deepEqual([box.width, box.height], [150, 150]);
      await shot(page, `about-panels-${scheme}`);
      assert.deepEqual(problems, []);
    });
  });
}

describe("layout", () => {
  it("gives the header, logo and text box their sizes", async () => {
    const { page } = await mainView("light");
    const header = await page.locator(".app-header").boundingBox();
    assert.equal(header.height, 64);
    assert.equal(header.width, 1200);
    const logo = await page.locator(".app-logo").boundingBox();
    assert.deepEqual([logo.width, logo.height], [48, 48]);
    assert.equal(await style(page, ".app-header", "backdrop-filter"), "blur(8px)");

    const box = textBox(page);
    // The rows of text the box shows; it resizes on a frame after an edit, so wait for the count.
    const rows = () =>
      box.evaluate((el) => {
        const css = getComputedStyle(el);
        const inner = el.clientHeight - parseFloat(css.paddingTop) - parseFloat(css.paddingBottom);
        return Math.round(inner / parseFloat(css.lineHeight));
      });
    const showsRows = async (count) => {
      const handle = await box.elementHandle();
      await page
        .waitForFunction(
          ([el, wanted]) => {
            const css = getComputedStyle(el);
            const inner = el.clientHeight - parseFloat(css.paddingTop) - parseFloat(css.paddingBottom);
            return Math.round(inner / parseFloat(css.lineHeight)) === wanted;
          },
          [handle, count],
          { polling: "raf", timeout: 10000 },
        )
        .catch(async () => assert.equal(await rows(), count, "rows the text box shows"));
    };
    await showsRows(5);
    await box.fill(Array.from({ length: 7 }, (_, i) => `line ${i}`).join("\n"));
    await showsRows(7);
    await box.fill(Array.from({ length: 30 }, (_, i) => `line ${i}`).join("\n"));
    await showsRows(10);
    assert.ok(await box.evaluate((el) => el.scrollHeight > el.clientHeight), "a long text scrolls inside the box");
  });

  it("caps the text at 5000 characters and counts it", async () => {
    const { page } = await mainView("light");
    const counter = page.locator(".ant-input-data-count");
    assert.equal(await counter.innerText(), "0 / 5000");
    await textBox(page).focus();
    await page.keyboard.insertText("a".repeat(5200));
    assert.equal((await textBox(page).inputValue()).length, 5000);
    assert.equal(await counter.innerText(), "5000 / 5000");
  });

  it("fetches the settings and About dialogs when first opened, not at start", async () => {
    const { page, requested } = await mainView("light");
    const dialogs = () => requested.filter((path) => /^\/assets\/(SettingsModal|AboutModal)-.*\.js$/.test(path));
    await page.getByRole("button", { name: "Settings" }).waitFor();
    assert.deepEqual(dialogs(), []);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("tab", { name: "API Configuration" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "About Parlevo" }).click();
    await page.getByText("Technical Details").first().waitFor();
    assert.deepEqual(
      dialogs().map((path) => path.split("-")[0]),
      ["/assets/SettingsModal", "/assets/AboutModal"],
    );
  });

  it("closes whichever dialog is open with Escape", async () => {
    const { page } = await mainView("light");
    for (const [button, inside] of [
      ["About Parlevo", "Technical Details"],
      ["Settings", "API Configuration"],
      ["About Parlevo", "Technical Details"],
    ]) {
      await page.getByRole("button", { name: button }).click();
      const marker = page.getByText(inside).first();
      await marker.waitFor();
      await marker.click();
      await page.keyboard.press("Escape");
      await marker.waitFor({ state: "hidden" });
    }
  });

  it("follows the system's appearance when it switches, and back", async () => {
    const { page } = await mainView("light");
    const background = (colour) =>
      page.waitForFunction(
        (expected) => getComputedStyle(document.querySelector(".app-container")).backgroundColor === expected,
        colour,
      );
    await page.emulateMedia({ colorScheme: "dark" });
    await background(COLOURS.dark.layout);
    await page.emulateMedia({ colorScheme: "light" });
    await background(COLOURS.light.layout);
  });

  it("scrolls the content region alone", async () => {
    const { page } = await mainView("light", { viewport: { width: 800, height: 600 } });
    await textBox(page).fill(Array.from({ length: 30 }, (_, i) => `line ${i}`).join("\n"));
    await action(page, "Formal").click();
    await page.getByText("Text copied to clipboard!").waitFor();
    const { page: pageScrolls, content } = await page.evaluate(() => ({
      page: document.scrollingElement.scrollHeight > window.innerHeight,
      content: document.querySelector(".app-content").scrollHeight > document.querySelector(".app-content").clientHeight,
    }));
    assert.equal(pageScrolls, false);
    assert.equal(content, true);
    const footer = await page.locator(".app-footer").boundingBox();
    assert.equal(Math.round(footer.y + footer.height), 600);
  });
});
