// The product's main job as a user does it: select text in another
// application, press Ctrl+Shift+G, enhance it in the floating window, paste.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { By } from "selenium-webdriver";

import { HOST_CALL, artifactsDir, launchWithDriver, newProfile } from "./lib/app.mjs";
import {
  activate,
  activeWindow,
  findWindows,
  pressKeys,
  readClipboard,
  screenshot,
  sh,
  sleep,
  waitFor,
  windowGeometry,
  writeClipboard,
} from "./lib/desktop.mjs";
import { providerAnswer, startFakeProvider } from "./lib/fakeProvider.mjs";
import { startEditor } from "./lib/editor.mjs";
import { startFixture } from "./lib/fixture.mjs";
import { removeLedger } from "./lib/records.mjs";
import { EARLIER_ACCOUNT, accountOf, clearKeys, lookupKey, storeKey } from "./lib/keyring.mjs";
import { button, click, capturedText, find, switchToView, waitForText } from "./lib/view.mjs";

const KEY = "sk-e2e-capture-41b2";
const SELECTED = "first line of the note\n  second line, indented\nthird 😀";

async function windowState(id) {
  return sh("xprop", ["-id", id, "_NET_WM_STATE"]);
}

/** Every file under `dir`, however deep. */
function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const at = path.join(dir, entry.name);
    if (entry.isDirectory()) return filesUnder(at);
    return entry.isFile() ? [at] : [];
  });
}

/** Whether the page's storage holds `text` anywhere, in a key or a value. */
const PAGE_STORAGE_HOLDS = "return Object.entries(localStorage).flat().some((item) => item.includes(arguments[0]))";

describe("capture from another application", () => {
  let provider;
  let app;
  let mainHandle;
  const profile = newProfile();

  before(async () => {
    provider = await startFakeProvider();
    // Stored as earlier versions kept it: the first start moves it to the provider it served.
    clearKeys(accountOf("openai"));
    storeKey(EARLIER_ACCOUNT, KEY);
    app = await launchWithDriver({ profile, env: provider.env() });
    mainHandle = await app.driver.getWindowHandle();
    await waitForText(app.driver, "Fix Grammar");
    // The main view registers the shortcuts once it has rendered.
    await app.captureShortcutReady();
    [mainId] = await findWindows("Parlevo", app.appPid);
  });
  after(async () => {
    await app?.stop();
    await provider?.stop();
  });

  async function floatingWindow() {
    const [floating] = await waitFor(async () => {
      const ids = (await findWindows("Parlevo", app.appPid)).filter((id) => id !== mainId);
      return ids.length ? ids : null;
    }, { what: "the floating window" });
    return floating;
  }
  let mainId;

  const switchToFloating = () => switchToView(app.driver, "floating");

  it("moved the key an earlier version kept to the provider it served", async () => {
    await waitFor(() => lookupKey(accountOf("openai")) === KEY && lookupKey(EARLIER_ACCOUNT) === "", {
      what: "the key under the provider's own item",
    });
  });

  it("captures a multi-line selection into a centred, focused, always-on-top floating window", async () => {
    const fixture = await startFixture({ text: SELECTED });
    try {
      await activate(fixture.window);
      await pressKeys("ctrl+shift+g");
      const floating = await floatingWindow();
      const geometry = await windowGeometry(floating);
      assert.deepEqual([geometry.width, geometry.height], [600, 700]);
      const screen = { width: 1920, height: 1080 };
      assert.ok(Math.abs(geometry.x + geometry.width / 2 - screen.width / 2) <= 40, `x ${geometry.x}`);
      assert.ok(Math.abs(geometry.y + geometry.height / 2 - screen.height / 2) <= 60, `y ${geometry.y}`);
      assert.match(await windowState(floating), /_NET_WM_STATE_ABOVE/);
      assert.match(await windowState(floating), /_NET_WM_STATE_SKIP_TASKBAR/);
      await waitFor(async () => (await activeWindow()) === floating, { what: "the floating window to take the focus" });

      await switchToFloating();
      const shown = await capturedText(app.driver);
      assert.equal(shown, SELECTED);
      // The host handed it over: the pages' storage never held it.
      assert.equal(await app.driver.executeScript(PAGE_STORAGE_HOLDS, SELECTED), false);

      // Enhance it.
      provider.requests.length = 0;
      provider.respondWith((request) => providerAnswer(request, "First line.\nSecond line, formal."));
      await click(app.driver, button("Formal"));
      await waitForText(app.driver, "Second line, formal.");
      assert.equal(provider.requests.length, 1);
      assert.equal(JSON.parse(provider.requests[0].body).messages[1].content, `Make formal and professional.\n\n${SELECTED}`);
      assert.equal(await readClipboard(), "First line.\nSecond line, formal.");
      await screenshot(path.join(artifactsDir, "screenshots", "e2e-floating-result.png"), floating);

      // Paste it back into the other application.
      await activate(fixture.window);
      await pressKeys("ctrl+a", "ctrl+v");
      await sleep(300);
      await pressKeys("ctrl+a");
      await waitFor(async () => (await readClipboard("primary")) === "First line.\nSecond line, formal.", {
        what: "the pasted text in the fixture",
      });
      assert.doesNotMatch(fixture.keys(), /press c Control/);

      // "Copy Again" closes the window by itself.
      await activate(floating);
      await click(app.driver, button("Copy Again"));
      await waitForText(app.driver, "Closing in");
      await waitFor(async () => (await findWindows("Parlevo", app.appPid)).length === 1, {
        what: "the floating window to close after the countdown",
      });
      await app.driver.switchTo().window(mainHandle);
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
  });

  it("shows the floating view it kept ready, in the one web process of every window", async () => {
    const floatingViews = async () => {
      const found = [];
      for (const handle of await app.driver.getAllWindowHandles()) {
        await app.driver.switchTo().window(handle);
        const state = await app.driver.executeScript(
          "return new URLSearchParams(location.search).get('window') === 'floating' ? document.visibilityState : null",
        );
        if (state) found.push({ handle, state });
      }
      await app.driver.switchTo().window(mainHandle);
      return found;
    };
    const [ready] = await waitFor(async () => {
      const views = await floatingViews();
      return views.length === 1 && views[0].state === "hidden" ? views : null;
    }, { what: "a hidden floating view kept ready" });

    const fixture = await startFixture({ text: "kept ready" });
    try {
      await activate(fixture.window);
      await pressKeys("ctrl+shift+g");
      await floatingWindow();
      assert.equal(await switchToFloating(), ready.handle);
      const shown = await capturedText(app.driver, "the captured text in the view kept ready");
      assert.equal(shown, "kept ready");
      const webProcesses = await sh("pgrep", ["-c", "-P", String(app.appPid), "WebKitWebProces"]);
      assert.equal(webProcesses.trim(), "1");
      await sh("xdotool", ["key", "Escape"]);
      await waitFor(async () => (await findWindows("Parlevo", app.appPid)).length === 1, { what: "the window to close" });
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
  });

  it("closes a floating window on Escape and brings one forward with Ctrl+Shift+H", async () => {
    const fixture = await startFixture({ text: "escape me" });
    try {
      await activate(fixture.window);
      await pressKeys("ctrl+shift+g");
      const floating = await floatingWindow();
      await waitFor(async () => (await activeWindow()) === floating, { what: "focus on the floating window" });

      // Behind another window, Ctrl+Shift+H brings it to the front.
      await activate(fixture.window);
      await pressKeys("ctrl+shift+h");
      await waitFor(async () => (await activeWindow()) === floating, { what: "Ctrl+Shift+H to focus it" });
      assert.match(await windowState(floating), /_NET_WM_STATE_ABOVE/);
      await switchToFloating();
      await waitFor(() => app.driver.executeScript("return document.hasFocus()"), { what: "the page to have the focus" });

      await app.driver.executeScript("window.__keys = []; addEventListener('keydown', (e) => __keys.push(e.key))");
      await sh("xdotool", ["key", "Escape"]);
      await waitFor(async () => (await findWindows("Parlevo", app.appPid)).length === 1, {
        what: "Escape to close it",
      }).catch(async (error) => {
        const seen = await app.driver.executeScript("return [window.__keys, document.hasFocus()]").catch((e) => e.message);
        await screenshot(path.join(artifactsDir, "screenshots", "e2e-escape-failure.png"));
        throw new Error(`${error.message}; active ${await activeWindow()}, floating ${floating}, page saw ${JSON.stringify(seen)}`);
      });

      // Without a floating window the main window says so.
      await pressKeys("ctrl+shift+h");
      await app.driver.switchTo().window(mainHandle);
      await waitForText(app.driver, "No floating assistant window is open. Use Ctrl+Shift+G to create one.");
    } finally {
      await fixture.stop();
    }
  });

  it("replaces an open floating window when Ctrl+Shift+G is pressed again right away", async () => {
    const fixture = await startFixture({ text: "captured twice" });
    try {
      await activate(fixture.window);
      await pressKeys("ctrl+shift+g");
      const first = await floatingWindow();
      // At once: the first window's page may not even have loaded yet.
      await activate(fixture.window);
      await pressKeys("ctrl+shift+g");
      const second = await waitFor(async () => {
        const ids = (await findWindows("Parlevo", app.appPid)).filter((id) => id !== mainId && id !== first);
        return ids.length === 1 ? ids[0] : null;
      }, { what: "a new floating window" });
      await waitFor(async () => !(await findWindows("Parlevo", app.appPid)).includes(first), {
        what: "the first floating window to go",
      });
      assert.deepEqual((await findWindows("Parlevo", app.appPid)).sort(), [mainId, second].sort());

      await switchToFloating();
      const shown = await capturedText(app.driver, "the captured text in the new window");
      assert.equal(shown, "captured twice");

      await app.driver.switchTo().window(mainHandle);
      const page = await app.driver.executeScript("return document.body.innerText");
      assert.doesNotMatch(page, /Window Creation Failed/);
      assert.deepEqual(await app.driver.executeAsyncScript(HOST_CALL, "op", "window.close", { label: "floating" }), {
        ok: true,
        value: null,
      });
      await waitFor(async () => (await findWindows("Parlevo", app.appPid)).length === 1, { what: "the window to close" });
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
  });

  it("with nothing selected says so and leaves the clipboard as it was, text or image; refuses a blank selection", async () => {
    // A few bytes of a PNG: what matters is that they come back unchanged.
    const image = Buffer.from("89504e470d0a1a0a0000000d4948445200000001", "hex");
    const held = [
      { what: "text", type: "UTF8_STRING", data: Buffer.from("the user's own copy ✓") },
      { what: "an image", type: "image/png", data: image },
    ];
    const clipboardAs = (type) => sh("xclip", ["-selection", "clipboard", "-o", "-t", type], { encoding: "buffer" });
    for (const { what, type, data } of held) {
      await writeClipboard(data, "clipboard", type);
      await waitFor(async () => (await clipboardAs(type)).equals(data), { what: `${what} on the clipboard` });
      const fixture = await startFixture({ text: "nothing selected here", select: "none" });
      try {
        await activate(fixture.window);
        await pressKeys("ctrl+shift+g");
        await app.driver.switchTo().window(mainHandle);
        await waitForText(app.driver, "No Text Captured");
        assert.match(fixture.keys(), /press Insert Control/, `with ${what} on the clipboard`);
        assert.doesNotMatch(fixture.keys(), /press c Control/);
        assert.ok((await clipboardAs(type)).equals(data), `the clipboard still holds ${what}`);
        assert.equal((await findWindows("Parlevo", app.appPid)).length, 1);
        await click(app.driver, button("OK"));
        await waitFor(async () => !(await app.driver.executeScript("return document.body.innerText")).includes("No Text Captured"), {
          what: "the dialog to close",
        });
      } finally {
        await fixture.stop();
      }
    }

    // The same in a real editor, the caret in its text and nothing selected.
    await writeClipboard("copied before the shortcut");
    await waitFor(async () => (await readClipboard()) === "copied before the shortcut", { what: "the text on the clipboard" });
    const editor = await startEditor("a note with the caret at its start");
    try {
      await activate(editor.window);
      await pressKeys("ctrl+shift+g");
      await app.driver.switchTo().window(mainHandle);
      await waitForText(app.driver, "No Text Captured");
      assert.equal(await readClipboard(), "copied before the shortcut");
      await click(app.driver, button("OK"));
    } finally {
      await editor.stop();
    }

    const fixture = await startFixture({ text: "   \n\t  " });
    try {
      await activate(fixture.window);
      await pressKeys("ctrl+shift+g");
      await waitForText(app.driver, "No Text Selected");
      await waitForText(app.driver, "Please select some text and try again with Ctrl+Shift+G.");
      await click(app.driver, button("OK"));
    } finally {
      await fixture.stop();
    }
  });

  it("keeps a captured text and its result out of every file under the profile, the web engine's too", async () => {
    const unique = `captured only for the floating window ${randomUUID()} ✓`;
    const result = `its result ${randomUUID()}`;
    provider.respondWith((request) => providerAnswer(request, result));
    const fixture = await startFixture({ text: unique });
    try {
      await activate(fixture.window);
      await pressKeys("ctrl+shift+g");
      await floatingWindow();
      await switchToFloating();
      assert.equal(await capturedText(app.driver), unique);
      await click(app.driver, button("Natural"));
      await waitForText(app.driver, result);
      await sh("xdotool", ["key", "Escape"]);
      await waitFor(async () => (await findWindows("Parlevo", app.appPid)).length === 1, { what: "the window to close" });
    } finally {
      await fixture.stop();
      await app.driver.switchTo().window(mainHandle).catch(() => {});
    }
    // Once it has ended, the web engine has written out whatever it keeps.
    await app.stop();
    const files = Object.values(profile.env).flatMap(filesUnder);
    assert.ok(files.some((file) => file.endsWith(path.join("parlevo", "usage.json"))), "the request was recorded");
    for (const text of [unique, result]) {
      // The web engine keeps page storage as UTF-16.
      const forms = [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
      const holding = files.filter((file) => {
        const bytes = readFileSync(file);
        return forms.some((form) => bytes.includes(form));
      });
      assert.deepEqual(holding, [], `files holding "${text}"`);
    }
  });

  it("loses no recorded request between the main and floating windows", async () => {
    await app.stop();
    // A fresh ledger: the earlier tests recorded requests too.
    removeLedger(profile);
    provider.respondWith((request) => providerAnswer(request, "Done."));
    app = await launchWithDriver({ profile, env: provider.env() });
    mainHandle = await app.driver.getWindowHandle();
    [mainId] = await waitFor(async () => {
      const ids = await findWindows("Parlevo", app.appPid);
      return ids.length ? ids : null;
    });

    // One request in the main window...
    const input = await find(app.driver, By.css('textarea[aria-label="Text to enhance"]'));
    await input.sendKeys("main window text");
    await click(app.driver, button("Fix Grammar"));
    await waitForText(app.driver, "1 requests");

    // ...and one in a floating window.
    const fixture = await startFixture({ text: "floating window text" });
    try {
      await activate(fixture.window);
      await pressKeys("ctrl+shift+g");
      await floatingWindow();
      await switchToFloating();
      await click(app.driver, button("Polite"));
      await waitForText(app.driver, "Done.");
      await sh("xdotool", ["key", "Escape"]);
      await app.driver.switchTo().window(mainHandle);
    } finally {
      await fixture.stop();
    }
    await waitForText(app.driver, "2 requests");

    // The main window's copy is written last; the floating window's entry survives.
    await app.stop();
    app = await launchWithDriver({ profile, env: provider.env() });
    await waitForText(app.driver, "40 tokens • 2 requests");
  });
});
