// One Parlevo per desktop session, with the real binaries: a later start hands
// its request to the running one and ends, so a desktop's own key bindings can
// run `parlevo --capture`.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import {
  APP_ID,
  HOST_CALL,
  e2eBinary,
  instanceRunning,
  launchPlain,
  launchWithDriver,
  newProfile,
  shippedBinary,
} from "./lib/app.mjs";
import { activate, activeWindow, findWindows, pressKeys, waitFor } from "./lib/desktop.mjs";
import { startFixture } from "./lib/fixture.mjs";
import { accountOf, clearKeys, storeKey } from "./lib/keyring.mjs";
import { providerAnswer, startFakeProvider } from "./lib/fakeProvider.mjs";
import { capturedText, switchToView, viewsOf, waitForText } from "./lib/view.mjs";

const VERSION = JSON.parse(readFileSync(path.resolve(import.meta.dirname, "../../package.json"), "utf8")).version;

describe("one Parlevo per session", () => {
  let provider;
  let app;
  let mainId;
  const profile = newProfile();

  before(async () => {
    provider = await startFakeProvider();
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), "sk-e2e-instance");
    app = await launchWithDriver({ profile, env: provider.env() });
    await waitForText(app.driver, "Fix Grammar");
    [mainId] = await waitFor(() => findWindows("Parlevo", app.appPid).then((ids) => ids.length && ids), {
      what: "the main window",
    });
  });
  after(async () => {
    await app?.stop();
    await provider?.stop();
  });

  /** A later start from the command line, while the first runs. */
  async function startAgain(args = []) {
    const later = await launchPlain({ binary: e2eBinary, profile, args, alongside: true });
    const { code } = await later.exited;
    return { code, output: later.output() };
  }

  it("answers --version and --help without touching the running one", async () => {
    assert.deepEqual(await startAgain(["--version"]), { code: 0, output: `Parlevo ${VERSION}\n` });
    const help = await startAgain(["--help"]);
    assert.equal(help.code, 0);
    assert.match(help.output, /--capture/);
    assert.deepEqual(await startAgain(["--bogus"]), {
      code: 2,
      output: "Unknown option '--bogus'. Try 'parlevo --help'.\n",
    });
  });

  it("a second start brings the running main window forward and ends", async () => {
    const fixture = await startFixture({ text: "elsewhere" });
    try {
      await activate(fixture.window);
      assert.equal((await startAgain()).code, 0);
      await waitFor(async () => (await activeWindow()) === mainId, { what: "the main window to take the focus" });
      assert.deepEqual(await findWindows("Parlevo", app.appPid), [mainId]);
    } finally {
      await fixture.stop();
    }
  });

  it("--capture rewrites the selection of the active application as the shortcut does", async () => {
    const selected = "captured from the command line";
    const fixture = await startFixture({ text: selected });
    try {
      await activate(fixture.window);
      assert.equal((await startAgain(["--capture"])).code, 0);
      const [floating] = await waitFor(async () => {
        const ids = (await findWindows("Parlevo", app.appPid)).filter((id) => id !== mainId);
        return ids.length ? ids : null;
      }, { what: "the floating window" });
      await waitFor(async () => (await activeWindow()) === floating, { what: "the floating window to take the focus" });
      await switchToView(app.driver, "floating");
      const shown = await capturedText(app.driver);
      assert.equal(shown, selected);
    } finally {
      await fixture.stop();
    }
  });

  it("--capture --action runs that action on the selection, as its own shortcut does", async () => {
    const selected = "we was late to the meeting";
    provider.requests.length = 0;
    provider.respondWith((request) => providerAnswer(request, "We were late to the meeting."));
    const fixture = await startFixture({ text: selected });
    try {
      await activate(fixture.window);
      assert.equal((await startAgain(["--capture", "--action", "makeFormal"])).code, 0);
      // The action runs by itself once the floating window has the text.
      await waitFor(() => provider.requests.length === 1, { what: "the action's request" });
      await switchToView(app.driver, "floating");
      assert.equal(await capturedText(app.driver), selected);
      await waitForText(app.driver, "We were late to the meeting.");
      assert.equal(JSON.parse(provider.requests[0].body).messages[1].content, `Make formal and professional.\n\n${selected}`);
    } finally {
      await fixture.stop();
      await switchToView(app.driver, "main");
    }
  });

  it("closed to the background, --capture shows the floating window with the text and builds no main window", async () => {
    await switchToView(app.driver, "main");
    await activate(mainId);
    await pressKeys("ctrl+w");
    await waitFor(async () => !(await findWindows("Parlevo", app.appPid)).includes(mainId), { what: "the main window to go" });
    const selected = "captured in the background";
    const fixture = await startFixture({ text: selected });
    try {
      const earlier = await findWindows("Parlevo", app.appPid);
      await activate(fixture.window);
      assert.equal((await startAgain(["--capture"])).code, 0);
      // The earlier capture's window goes, this one's comes.
      const [floating] = await waitFor(async () => {
        const ids = await findWindows("Parlevo", app.appPid);
        return ids.length === 1 && !earlier.includes(ids[0]) && ids;
      }, { what: "the floating window" });
      await waitFor(async () => (await activeWindow()) === floating, { what: "the floating window to take the focus" });
      const handle = await switchToView(app.driver, "floating");
      assert.equal(await capturedText(app.driver), selected);
      assert.equal(await viewsOf(app.driver, "main", handle), 0, "no main page");
      assert.deepEqual(await findWindows("Parlevo", app.appPid), [floating]);
    } finally {
      await fixture.stop();
    }
  });
});

describe("not running yet", () => {
  it("--capture with a selection opens the floating window alone, with no main window", async () => {
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), "sk-e2e-first-capture");
    const fixture = await startFixture({ text: "captured by the first start" });
    let app;
    try {
      await activate(fixture.window);
      app = await launchPlain({ binary: shippedBinary, profile: newProfile(), args: ["--capture"] });
      const [floating] = await waitFor(() => findWindows("Parlevo", app.child.pid).then((ids) => ids.length && ids), {
        what: "the floating window",
      });
      await waitFor(async () => (await activeWindow()) === floating, { what: "the floating window to take the focus" });
      // A capture that ended without text would have brought a main window to say why.
      assert.deepEqual(await findWindows("Parlevo", app.child.pid), [floating]);
    } finally {
      await app?.stop();
      await fixture.stop();
    }
  });
});

describe("in the background and at login", () => {
  it("starts at login hidden, in the background, when the user turns that on", async () => {
    const profile = newProfile();
    const loginItem = path.join(profile.env.XDG_CONFIG_HOME, "autostart", `${APP_ID}.desktop`);
    const app = await launchWithDriver({ profile });
    try {
      const call = (args) => app.callPage(HOST_CALL, "op", "background.set", args);
      assert.deepEqual(await call({ startAtLogin: true }), { ok: true, value: { keepRunning: true, startAtLogin: true } });
      const entry = readFileSync(loginItem, "utf8");
      assert.match(entry, new RegExp(`^Exec="${e2eBinary}" --background$`, "m"));
      assert.equal(spawnSync("desktop-file-validate", [loginItem]).status, 0);
      assert.deepEqual(await call({ startAtLogin: false }), { ok: true, value: { keepRunning: true, startAtLogin: false } });
      assert.equal(existsSync(loginItem), false);
      assert.equal((await call({ startAtLogin: "yes" })).ok, false);
    } finally {
      await app.stop();
    }

    // What the login item runs: no window until the user asks for it.
    const hidden = await launchPlain({ binary: shippedBinary, profile, args: ["--background"] });
    try {
      await waitFor(instanceRunning, { what: "the instance on the bus" });
      assert.deepEqual(await findWindows("Parlevo", hidden.child.pid), []);
      const again = await launchPlain({ binary: shippedBinary, profile, alongside: true });
      assert.equal((await again.exited).code, 0);
      await waitFor(async () => (await findWindows("Parlevo", hidden.child.pid)).length === 1, { what: "the main window" });
    } finally {
      await hidden.stop();
    }
  });
});
