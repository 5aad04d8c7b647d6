// The status icon, with the real binaries and a stand-in for the panel's
// StatusNotifierWatcher on the session bus: Parlevo's item registers, shows
// its title, icon and menu, and each entry does what it says.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { By, until } from "selenium-webdriver";

import { launchPlain, launchWithDriver, newProfile } from "./lib/app.mjs";
import { activate, activeWindow, findWindows, frameGeometry, pressKeys, waitFor } from "./lib/desktop.mjs";
import { startFixture } from "./lib/fixture.mjs";
import { EARLIER_ACCOUNT, accountOf, clearKeys } from "./lib/keyring.mjs";
import { pidOfBusName, startStatusWatcher, statusItem } from "./lib/statusWatcher.mjs";
import { button, click, closeDialog, switchToView, viewsOf, waitForText } from "./lib/view.mjs";

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** The item `pid` registered with `watcher`. */
async function itemOf(watcher, pid) {
  return waitFor(async () => {
    for (const item of watcher.items()) if ((await pidOfBusName(item.bus)) === pid) return statusItem(item);
    return null;
  }, { what: `the status item of process ${pid}` });
}

describe("status icon", () => {
  let watcher;
  let app;
  let item;
  let mainId;

  before(async () => {
    // No key: a capture asks for one.
    clearKeys(accountOf("openai"), EARLIER_ACCOUNT);
    watcher = await startStatusWatcher();
    app = await launchWithDriver({ profile: newProfile() });
    await waitForText(app.driver, "Fix Grammar");
    [mainId] = await waitFor(() => findWindows("Parlevo", app.appPid).then((ids) => ids.length && ids), {
      what: "the main window",
    });
    item = await itemOf(watcher, app.appPid);
  });
  after(async () => {
    await app?.stop();
    await watcher?.stop();
  });

  it("registers with the panel, titled Parlevo, with the application's icon and its three entries", async () => {
    assert.equal(await item.text("Title"), "Parlevo");
    assert.equal(await item.text("Status"), "Active");
    // Not installed here, so the icon is the embedded one, written out as a PNG file.
    const icon = await item.text("IconName");
    assert.match(icon, /^\/.+\.png$/);
    assert.deepEqual(readFileSync(icon).subarray(0, 8), PNG_SIGNATURE);
    assert.deepEqual((await item.entries()).map((entry) => entry.label), ["Open Parlevo", "Settings…", "Quit"]);
  });

  it("Open Parlevo, and a middle click on the icon, bring the main window forward", async () => {
    const fixture = await startFixture({ text: "elsewhere" });
    try {
      for (const open of [() => item.click("Open Parlevo"), () => item.secondaryActivate()]) {
        await activate(fixture.window);
        await open();
        await waitFor(async () => (await activeWindow()) === mainId, { what: "the main window to take the focus" });
        assert.deepEqual(await findWindows("Parlevo", app.appPid), [mainId]);
      }
    } finally {
      await fixture.stop();
    }
  });

  /** The web engine's page processes started by `pid`, however deep below it. */
  function webProcessesBelow(pid) {
    const parents = new Map();
    const names = new Map();
    for (const entry of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
        names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")));
        parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
      } catch {
        // gone meanwhile
      }
    }
    const below = (child) => {
      for (let up = parents.get(child); up; up = parents.get(up)) if (up === pid) return true;
      return false;
    };
    return [...names].filter(([child, name]) => name.startsWith("WebKitWebProces") && below(child));
  }

  /** Closes the main window as the user does: Parlevo keeps running, its window and page gone. */
  async function closeToBackground() {
    await activate(mainId);
    const mainHandle = await switchToView(app.driver, "main");
    await pressKeys("ctrl+w");
    await waitFor(async () => (await findWindows("Parlevo", app.appPid)).length === 0, { what: "the main window to go" });
    await waitFor(async () => !(await app.driver.getAllWindowHandles()).includes(mainHandle), { what: "its page to go" });
  }

  /** The main window built anew and in front, the driver in its page. */
  async function mainWindowBack() {
    const [id] = await waitFor(async () => {
      const ids = await findWindows("Parlevo", app.appPid);
      return ids.length === 1 ? ids : null;
    }, { what: "the main window to come back" });
    await waitFor(async () => (await activeWindow()) === id, { what: "the main window to take the focus" });
    mainId = id;
    await switchToView(app.driver, "main");
    assert.equal(await viewsOf(app.driver, "main", await app.driver.getWindowHandle()), 1);
    // The new page joins the web process the spare floating window lives in: one serves them all.
    await waitFor(() => webProcessesBelow(app.appPid).length === 1, { what: "one web process for every page" });
  }

  it("Open Parlevo brings back the main window closed to the background, where it was", async () => {
    const before = (await frameGeometry(mainId)).frame;
    await closeToBackground();
    await item.click("Open Parlevo");
    await mainWindowBack();
    await waitForText(app.driver, "Fix Grammar");
    assert.deepEqual((await frameGeometry(mainId)).frame, before);
  });

  it("Settings… brings the main window back with its settings dialog open", async () => {
    await closeToBackground();
    await item.click("Settings…");
    await mainWindowBack();
    const keyField = await app.driver.wait(until.elementLocated(By.css('input[placeholder="Enter your API key"]')), 20000);
    await app.driver.wait(until.elementIsVisible(keyField), 20000);
    await closeDialog(app.driver);
  });

  it("a capture that cannot start brings the main window back to say why, then its settings", async () => {
    await closeToBackground();
    const fixture = await startFixture({ text: "no key for this yet" });
    try {
      await activate(fixture.window);
      await pressKeys("ctrl+shift+g");
      await mainWindowBack();
      await waitForText(app.driver, "Please configure your API key in settings first.");
      // The settings open once the user has read why.
      await click(app.driver, button("OK"));
      const keyField = await app.driver.wait(until.elementLocated(By.css('input[placeholder="Enter your API key"]')), 20000);
      await app.driver.wait(until.elementIsVisible(keyField), 20000);
      assert.deepEqual(await findWindows("Parlevo", app.appPid), [mainId], "no floating window");
    } finally {
      await fixture.stop();
    }
  });
});

describe("status icon of the shipped program", () => {
  it("appears once a panel starts after Parlevo, Quit ends Parlevo with status 0, and nothing is logged", async () => {
    // Started with no watcher on the bus: nothing to show yet.
    const app = await launchPlain({ profile: newProfile() });
    let watcher;
    try {
      await waitFor(() => findWindows("Parlevo", app.child.pid).then((ids) => ids.length > 0), { what: "the main window" });
      watcher = await startStatusWatcher();
      const item = await itemOf(watcher, app.child.pid);
      await item.click("Quit");
      assert.deepEqual(await app.exited, { code: 0, signal: null });
      assert.equal(app.output(), "");
    } finally {
      await app.stop();
      await watcher?.stop();
    }
  });
});
