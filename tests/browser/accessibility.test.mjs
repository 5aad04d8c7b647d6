// What a screen reader finds in the views, in real Chromium: controls named by
// their words (the icons beside them left out), the texts named, the result
// and a failure announced; and the user's text in any script running in its
// own direction, the word changes in order in right-to-left text.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { providerAnswer, providerFailure, streamedAnswer, useServedView } from "./harness.mjs";

const served = useServedView();

const ACTIONS = ["Fix Grammar", "Natural", "Formal", "Polite", "Shorter", "Longer", "Creative"];
const SETTINGS = { customOptions: [{ label: "Add Emojis", prompt: "Add emojis", id: "custom_1700000000000" }] };

const ARABIC_MIXED = "مرحبا، كيف حالك اليوم؟ … 123 OK.";
const HEBREW = "שלום, מה שלומכם היום?";

async function mainView(options = {}) {
  const opened = await served.open({ settings: SETTINGS, ...options });
  await opened.page.waitForSelector(".app-header");
  return opened;
}

async function floatingView(options = {}) {
  const opened = await served.open({ label: "floating", settings: SETTINGS, viewport: { width: 600, height: 900 }, ...options });
  await opened.page.waitForSelector(".floating-container");
  return opened;
}

const textBox = (page) => page.getByRole("textbox", { name: "Text to enhance" });
const result = (page) => page.getByRole("region", { name: "Enhanced text", exact: true });

/** Runs an action on `text` in the main view. */
async function enhance(page, text, action = "Fix Grammar") {
  await textBox(page).fill(text);
  await page.getByRole("button", { name: action, exact: true }).click();
}

/** From now on, records each text the page's live regions are given, by kind. */
function recordAnnouncements(page) {
  return page.evaluate(() => {
    window.__said = { polite: [], assertive: [] };
    new MutationObserver(() => {
      for (const region of document.querySelectorAll("[data-announcements]")) {
        const said = window.__said[region.dataset.announcements];
        if (region.textContent !== "" && said.at(-1) !== region.textContent) said.push(region.textContent);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

const said = (page, politeness) =>
  page
    .waitForFunction((kind) => window.__said[kind].length > 0 && window.__said[kind], politeness)
    .then((handle) => handle.jsonValue());

/** The icons a screen reader would still read in `scope` (a page or a part of it): antd names each after its drawing. */
const namedIcons = (scope) =>
  scope.locator(".anticon").evaluateAll((icons) =>
    icons.filter((icon) => icon.closest("[aria-hidden='true']") === null && icon.checkVisibility()).map((icon) => icon.outerHTML.slice(0, 80)),
  );

describe("names", () => {
  it("calls the main view's controls by their words alone, and names the text box and the result", async () => {
    const { page } = await mainView({ answer: providerAnswer("Thank you for the update.") });
    for (const name of [...ACTIONS, "Add Emojis", "About Parlevo", "Settings"]) {
      await page.getByRole("button", { name, exact: true }).waitFor();
    }
    await enhance(page, "thanks for update");
    assert.equal(await result(page).innerText(), "Thank you for the update.");
    await page.getByRole("button", { name: "Copy result", exact: true }).waitFor();
    await page.getByText("Text copied to clipboard!").waitFor();
    // The header's figures read as what they are.
    await page.getByRole("button", { name: /^Total: \$0\.0002 1\.5K tokens • 1 requests$/ }).waitFor();
    assert.deepEqual(await namedIcons(page), []);
    // The logo beside the title is not read as a second "Parlevo".
    assert.equal(await page.getByRole("img").count(), 0);
  });

  it("calls the floating view's actions by their words alone and names the original text and the result", async () => {
    const { page } = await floatingView({ captured: "thanks for update", answer: providerAnswer("Thank you for the update.") });
    for (const name of [...ACTIONS, "Add Emojis"]) await page.getByRole("button", { name, exact: true }).waitFor();
    const original = page.getByRole("region", { name: "Original text", exact: true });
    assert.equal(await original.innerText(), "thanks for update");
    assert.equal(await original.getAttribute("dir"), "auto");
    // The logo is a picture, not a button that does nothing: the first Tab goes to the first action.
    assert.equal(await page.locator(".floating-logo").evaluate((logo) => logo.closest("button, [tabindex]") ?? logo.querySelector("button, [tabindex]")), null);
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), ACTIONS[0]);

    await page.getByRole("button", { name: "Polite", exact: true }).click();
    assert.equal(await result(page).innerText(), "Thank you for the update.");
    await page.getByRole("switch", { name: "Show changes" }).waitFor();
    await page.getByRole("button", { name: "Copy Again", exact: true }).waitFor();
    await page.getByText("1.5K tokens", { exact: true }).waitFor();
    const view = page.locator(".floating-container");
    assert.deepEqual(await namedIcons(view), []);
    assert.equal(await view.getByRole("img").count(), 0);
  });
});

describe("announcements", () => {
  it("reads out a result once it is complete, never the answer while it streams in", async () => {
    const finished = "Dear team, thank you for the update.";
    const { page } = await mainView({
      settings: { ...SETTINGS, streamAnswers: true },
      answer: streamedAnswer(["Dear", "Dear team,", "Dear team, thank you"], finished),
    });
    await recordAnnouncements(page);
    await enhance(page, "dear team thanks for update");
    const soFar = page.getByRole("region", { name: "Enhanced text so far" });
    await soFar.getByText("Dear team, thank you").waitFor();
    assert.equal(await soFar.getAttribute("aria-busy"), "true");
    // Nothing that streams sits in a live region: only the page's announcers are live.
    const live = await page.locator("[aria-live]").evaluateAll((nodes) => nodes.map((node) => node.dataset.announcements ?? node.outerHTML));
    assert.ok(live.every((kind) => kind === "polite" || kind === "assertive"), live.join("\n"));

    await page.evaluate(() => window.__finishAnswer());
    assert.deepEqual(await said(page, "polite"), [`Enhanced text: ${finished}`]);
    assert.deepEqual(await page.evaluate(() => window.__said.assertive), []);
  });

  it("reads out a failure at once, in the main view and the floating view", async () => {
    const sentence = "The provider refused the API key. Check it in Settings.";
    const { page } = await mainView({ answer: providerFailure(sentence) });
    await recordAnnouncements(page);
    await enhance(page, "some text");
    assert.deepEqual(await said(page, "assertive"), [`Enhancement Failed: ${sentence}`]);
    assert.deepEqual(await page.evaluate(() => window.__said.polite), []);

    const floating = await floatingView({ captured: "some text", answer: providerAnswer("Some text.") });
    await recordAnnouncements(floating.page);
    await floating.page.getByRole("button", { name: "Formal", exact: true }).click();
    assert.deepEqual(await said(floating.page, "polite"), ["Enhanced text: Some text."]);

    const failing = await floatingView({ captured: "some text", answer: providerFailure(sentence) });
    await recordAnnouncements(failing.page);
    await failing.page.getByRole("button", { name: "Formal", exact: true }).click();
    assert.deepEqual(await said(failing.page, "assertive"), [`Enhancement Failed: ${sentence}`]);
    // Said once, by the page's announcer: the box that shows it is no alert of its own.
    const box = failing.page.locator(".ant-alert-error", { hasText: sentence });
    await box.waitFor();
    assert.equal(await box.getAttribute("role"), null);
  });
});

/** Where a piece of the element's text is drawn: the box of the first place `piece` occurs. */
function boxOf(locator, piece) {
  return locator.evaluate((element, wanted) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent.indexOf(wanted);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + wanted.length);
      const { left, right, top } = range.getBoundingClientRect();
      return { left, right, top };
    }
    throw new Error(`"${wanted}" is not in the element`);
  }, piece);
}

const direction = (locator) => locator.evaluate((element) => (element.matches(":dir(rtl)") ? "rtl" : "ltr"));

describe("text in any script", () => {
  it("runs the text box, the streamed answer and the result the way their text does", async () => {
    const { page } = await mainView({
      settings: { ...SETTINGS, streamAnswers: true },
      answer: streamedAnswer(["مرحبا،", "مرحبا، كيف"], ARABIC_MIXED),
    });
    assert.equal(await direction(textBox(page)), "ltr");
    await textBox(page).fill(HEBREW);
    assert.equal(await direction(textBox(page)), "rtl");
    await textBox(page).fill("Hello مرحبا");
    assert.equal(await direction(textBox(page)), "ltr");

    await enhance(page, "مرحبا كيف حالك اليوم 123 OK");
    const soFar = page.getByRole("region", { name: "Enhanced text so far" });
    await soFar.getByText("مرحبا، كيف").waitFor();
    assert.equal(await direction(soFar), "rtl");
    await page.evaluate(() => window.__finishAnswer());

    await result(page).getByText(ARABIC_MIXED).waitFor();
    assert.equal(await direction(result(page)), "rtl");
    // Right to left: the first word at the right, the Latin end of the sentence at the left.
    const first = await boxOf(result(page), "مرحبا");
    const end = await boxOf(result(page), "123 OK.");
    assert.equal(first.top, end.top, "one line");
    assert.ok(end.right < first.left, `"123 OK." (${end.right}) left of "مرحبا" (${first.left})`);
  });

  for (const view of ["main", "floating"]) {
    it(`keeps the word changes of a right-to-left text in order, apart from each other (${view})`, async () => {
      const original = "مرحبا كيف حالك اليوم";
      const rewritten = "مرحبا، كيف حالكم اليوم؟";
      let page;
      if (view === "main") {
        ({ page } = await mainView({ answer: providerAnswer(rewritten) }));
        await enhance(page, original);
      } else {
        ({ page } = await floatingView({ captured: original, answer: providerAnswer(rewritten) }));
        await page.getByRole("button", { name: "Polite", exact: true }).click();
      }
      await result(page).getByText(rewritten).waitFor();
      await page.getByRole("switch", { name: "Show changes" }).click();
      const removed = result(page).locator("del");
      await removed.waitFor();
      assert.equal(await direction(result(page)), "rtl");
      assert.equal(await removed.innerText(), "حالك");

      // In the order they are read, each piece stands left of the one before it on the line.
      const pieces = await result(page)
        .locator(":scope > span, :scope > del, :scope > ins")
        .evaluateAll((nodes) =>
          nodes
            .filter((node) => node.textContent.trim() !== "")
            .map((node) => {
              const { left, right, top } = node.getBoundingClientRect();
              return { text: node.textContent.trim(), left, right, top };
            }),
        );
      assert.deepEqual(
        pieces.map((piece) => piece.text),
        ["مرحبا", "،", "كيف", "حالك", "حالكم", "اليوم", "؟"],
      );
      for (let index = 1; index < pieces.length; index += 1) {
        const [before, next] = [pieces[index - 1], pieces[index]];
        assert.equal(next.top, before.top, "one line");
        assert.ok(next.right <= before.left + 0.5, `"${next.text}" left of "${before.text}"`);
      }
      // A visible gap between the removed word and the one that replaces it.
      const [gone, put] = [pieces[3], pieces[4]];
      assert.ok(gone.left - put.right >= 2, `gap of ${gone.left - put.right} px`);
    });
  }

  it("runs the captured text and a result in Hebrew right to left in the floating view", async () => {
    const { page } = await floatingView({ captured: "שלום מה שלומכם היום", answer: providerAnswer(HEBREW) });
    assert.equal(await direction(page.getByRole("region", { name: "Original text", exact: true })), "rtl");
    await page.getByRole("button", { name: "Fix Grammar", exact: true }).click();
    await result(page).getByText(HEBREW).waitFor();
    assert.equal(await direction(result(page)), "rtl");
  });
});

describe("show changes in a left-to-right text", () => {
  it("keeps a visible gap between a removed word and the word put in its place", async () => {
    const { page } = await mainView({ answer: providerAnswer("Hi team, we don't go home.") });
    await enhance(page, "hi team, we dont go home");
    await result(page).getByText("Hi team, we don't go home.").waitFor();
    await page.getByRole("switch", { name: "Show changes" }).click();
    await result(page).locator("del").first().waitFor();
    const marks = await result(page)
      .locator("del, ins")
      .evaluateAll((nodes) =>
        nodes.map((node) => {
          const css = getComputedStyle(node);
          const { left, right } = node.getBoundingClientRect();
          return { tag: node.localName, text: node.textContent, line: css.textDecorationLine, left, right };
        }),
      );
    assert.deepEqual(
      marks.map(({ tag, text, line }) => [tag, text, line]),
      [
        ["del", "hi", "line-through"],
        ["ins", "Hi", "underline"],
        ["del", "dont", "line-through"],
        ["ins", "don't", "underline"],
        ["ins", ".", "underline"],
      ],
    );
    for (const [removed, added] of [
      [marks[0], marks[1]],
      [marks[2], marks[3]],
    ]) {
      assert.ok(added.left - removed.right >= 2, `gap between "${removed.text}" and "${added.text}"`);
    }
    assert.equal(await result(page).innerText(), "hi Hi team, we dont don't go home.");
  });
});
