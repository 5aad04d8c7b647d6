// The settings' form reads evenly: the text under a field (its help, what it
// says of a stored key, an error) keeps the field's spacing from the next label.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { motionSettled, useServedView } from "./harness.mjs";

const served = useServedView();

/** For each field with text under it: its label, and how far that text ends above the next field, against the field's margin. */
function gapsUnderFieldTexts(form) {
  return [...form.children].flatMap((field, index, fields) => {
    const under = field.querySelector(".ant-form-item-additional");
    const next = fields[index + 1];
    if (!under || !next) return [];
    const label = field.querySelector("label")?.textContent || field.textContent.slice(0, 20);
    const gap = Math.round(next.getBoundingClientRect().top - under.getBoundingClientRect().bottom);
    return [{ label, gap, margin: Math.round(parseFloat(getComputedStyle(field).marginBottom)) }];
  });
}

async function openApiTab(settings) {
  const { page, problems } = await served.open({ settings });
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("tab", { name: "API Configuration" }).waitFor();
  await motionSettled(page);
  return { page, problems, form: page.getByRole("dialog", { name: /Settings/ }).locator("form") };
}

describe("settings form", () => {
  for (const [what, settings, fields] of [
    ["OpenAI with a stored key", { provider: "openai" }, ["API Key", "Model Name"]],
    ["a compatible server", { provider: "compatible" }, ["Server URL", "API Key", "Model Name"]],
  ]) {
    it(`keeps the text under each field as far from the next label as a field's margin: ${what}`, async () => {
      const { form, problems } = await openApiTab(settings);
      const gaps = await form.evaluate(gapsUnderFieldTexts);
      assert.deepEqual(
        gaps.filter(({ label }) => fields.includes(label)).map(({ label }) => label),
        fields,
        "each field with text under it is measured",
      );
      for (const { label, gap, margin } of gaps) assert.equal(gap, margin, `under ${label}`);
      assert.deepEqual(problems, []);
    });
  }

  it("keeps an error under the server address as far from the next label", async () => {
    const { page, form } = await openApiTab({ provider: "compatible" });
    await page.getByRole("textbox", { name: "Server URL" }).fill("localhost:11434");
    await page.getByRole("button", { name: "Connect" }).click();
    // The error's own motion, not the whole page's: the button's spinner can keep a leave motion class after it is gone.
    await page.waitForFunction(() => {
      const under = document.querySelector(".ant-form-item-has-error .ant-form-item-additional");
      const moving = (element) => [...element.classList].some((name) => /-(enter|appear|leave)(-(prepare|start|active))?$/.test(name));
      return under !== null && ![under, ...under.querySelectorAll("[class]")].some(moving) &&
        under.getAnimations({ subtree: true }).every((animation) => animation.playState !== "running");
    });
    const [server] = await form.evaluate(gapsUnderFieldTexts);
    assert.equal(server.label, "Server URL");
    assert.equal(server.gap, server.margin);
  });
});
