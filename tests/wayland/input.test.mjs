// The ground the Wayland end-to-end tests stand on: a native GTK application
// under sway takes real input from wl-input, and what a user selects or copies
// there reaches PRIMARY and the clipboard as any Wayland client sees them.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { waitFor } from "../e2e/lib/desktop.mjs";
import {
  clearSelection,
  pointIn,
  readSelection,
  screenshot,
  startInput,
  startNativeFixture,
  writeSelection,
} from "./lib/wayland.mjs";

const TEXT = "alpha beta gamma\nsecond line here";
// Inside the first character of the first line.
const FIRST_CHAR = { dx: 3, dy: 8 };

describe("a native GTK application under sway, driven by virtual input", () => {
  let input;
  let fixture;

  before(async () => {
    input = await startInput();
  });
  after(async () => {
    await fixture?.stop();
    await input?.stop();
  });

  async function freshFixture(name) {
    await fixture?.stop();
    fixture = await startNativeFixture({ text: TEXT, title: `Fixture ${name}` });
    await clearSelection("primary");
    return fixture.window;
  }

  async function expectSelection(which, text, what) {
    try {
      await waitFor(async () => (await readSelection(which)) === text, { what });
    } catch (error) {
      await screenshot(`wayland-input-${which}`).catch(() => {});
      throw new Error(`${error.message}; ${which} holds ${JSON.stringify(await readSelection(which))}`);
    }
  }

  const selections = [
    {
      name: "pointer drag along the first line",
      expected: "alpha beta gamma",
      async select(window) {
        const start = pointIn(window, 1, FIRST_CHAR.dy);
        await input.drag(start, pointIn(window, window.rect.width - 10, FIRST_CHAR.dy));
      },
    },
    {
      name: "double click on the first word",
      expected: "alpha",
      async select(window) {
        const { x, y } = pointIn(window, FIRST_CHAR.dx, FIRST_CHAR.dy);
        await input.move(x, y);
        await input.click(2);
      },
    },
    {
      name: "Shift with arrows from the start of the second line",
      expected: "second line",
      async select(window) {
        const { x, y } = pointIn(window, FIRST_CHAR.dx, FIRST_CHAR.dy);
        await input.move(x, y);
        await input.click();
        await input.key("Down", "Home", "ctrl+shift+Right", "ctrl+shift+Right");
      },
    },
    {
      name: "Ctrl+A",
      expected: TEXT,
      async select(window) {
        const { x, y } = pointIn(window);
        await input.move(x, y);
        await input.click();
        await input.key("ctrl+a");
      },
    },
  ];

  for (const { name, expected, select } of selections) {
    it(`a selection by ${name} is PRIMARY, and Ctrl+C copies it`, async () => {
      const window = await freshFixture(name);
      await select(window);
      await expectSelection("primary", expected, `PRIMARY to hold ${JSON.stringify(expected)}`);
      await writeSelection("before the copy");
      await input.key("ctrl+c");
      await expectSelection("clipboard", expected, `the clipboard to hold ${JSON.stringify(expected)}`);
      assert.match(fixture.keys(), /press c Control/);
    });
  }

  it("types text and pastes the clipboard with Ctrl+V", async () => {
    const window = await freshFixture("typing");
    const { x, y } = pointIn(window);
    await input.move(x, y);
    await input.click();
    await input.key("ctrl+a");
    await input.type("Typed: A-Z & 1+1=2, ok?");
    await writeSelection(" pasted ünïcode 😀");
    await input.key("End", "ctrl+v");
    const expected = "Typed: A-Z & 1+1=2, ok? pasted ünïcode 😀";
    await waitFor(() => fixture.text() === expected, { what: `the fixture to hold ${JSON.stringify(expected)}` })
      .catch(async (error) => {
        await screenshot("wayland-input-typing").catch(() => {});
        throw new Error(`${error.message}; it holds ${JSON.stringify(fixture.text())}`);
      });
  });
});
