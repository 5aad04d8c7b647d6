// Dialogs fit the window: on a small screen or at a large zoom the title and
// the buttons stay in view and the body scrolls between them. 683×384 CSS
// pixels is a 1366×768 screen at 200 %.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { motionSettled, providerAnswer, useServedView } from "./harness.mjs";

const served = useServedView();

const ZOOMED = { width: 683, height: 384 };
const LAPTOP = { width: 1366, height: 768 };

/** Fails unless the whole of `locator` is inside the viewport. */
async function assertInView(page, locator, what) {
  const box = await locator.boundingBox();
  const { width, height } = page.viewportSize();
  assert.ok(box, `${what} is drawn`);
  const edges = [box.x, box.y, box.x + box.width, box.y + box.height].map(Math.round);
  assert.ok(edges[0] >= 0 && edges[1] >= 0 && edges[2] <= width && edges[3] <= height, `${what} at ${edges} is inside ${width}×${height}`);
}

const scrolls = (locator) => locator.evaluate((element) => element.scrollHeight > element.clientHeight && getComputedStyle(element).overflowY === "auto");

async function openSettings(page) {
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("tab", { name: "API Configuration" }).waitFor();
  await motionSettled(page);
  return page.getByRole("dialog", { name: /Settings/ });
}

describe("dialogs", () => {
  it("fit the settings for a compatible server on a 1366×768 screen", async () => {
    const { page } = await served.open({ viewport: LAPTOP, settings: { provider: "compatible" } });
    const dialog = await openSettings(page);
    await assertInView(page, dialog.locator(".ant-modal-container"), "the settings dialog");
  });

  it("keep the settings' title and close button in view at 200 % and scroll the body", async () => {
    const { page } = await served.open({ viewport: ZOOMED, settings: { provider: "compatible" } });
    const dialog = await openSettings(page);
    const title = dialog.getByText("Settings", { exact: true });
    const close = dialog.getByRole("button", { name: "Close" });
    await assertInView(page, dialog.locator(".ant-modal-container"), "the settings dialog");
    await assertInView(page, title, "the title");
    await assertInView(page, close, "the close button");
    const body = dialog.locator(".ant-modal-body");
    assert.ok(await scrolls(body), "the body scrolls");

    // The last of the body is reached by scrolling it, with the title still in view.
    const last = dialog.getByText(/a remote server without prices is recorded with an unknown cost/);
    await last.scrollIntoViewIfNeeded();
    await assertInView(page, last, "the body's last line");
    await assertInView(page, title, "the title after scrolling");
    await close.click();
    await dialog.waitFor({ state: "hidden" });
  });

  it("keep the usage view's footer buttons in view at 200 %", async () => {
    const { page } = await served.open({ viewport: ZOOMED, answer: providerAnswer("Thank you.") });
    await page.getByRole("textbox", { name: "Text to enhance" }).fill("thanks");
    await page.getByRole("button", { name: "Fix Grammar", exact: true }).click();
    await page.getByRole("button", { name: /^Total:/ }).click();
    const dialog = page.getByRole("dialog", { name: "Usage" });
    await dialog.getByText("Cost per day", { exact: false }).first().waitFor();
    await motionSettled(page);
    const footer = dialog.locator(".ant-modal-footer");
    for (const name of ["Export CSV", "Close"]) await assertInView(page, footer.getByRole("button", { name, exact: true }), name);
    assert.ok(await scrolls(dialog.locator(".ant-modal-body")), "the body scrolls");
    await footer.getByRole("button", { name: "Close", exact: true }).click();
    await dialog.waitFor({ state: "hidden" });
  });

  it("keep a confirmation's buttons in view at 200 %", async () => {
    const { page } = await served.open({ viewport: ZOOMED, settings: { provider: "openai" } });
    const settings = await openSettings(page);
    const clear = settings.getByRole("button", { name: "Clear the stored API key" });
    await clear.scrollIntoViewIfNeeded();
    await clear.click();
    const confirm = page.getByRole("dialog", { name: "Clear the stored key?" });
    await confirm.waitFor();
    await motionSettled(page);
    for (const name of ["Clear", "Cancel"]) await assertInView(page, confirm.getByRole("button", { name, exact: true }), name);
    await confirm.getByRole("button", { name: "Cancel", exact: true }).click();
    await confirm.waitFor({ state: "hidden" });
  });
});
