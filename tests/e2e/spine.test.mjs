// The host spine as a user meets it: the real binary under Xvfb and openbox.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { By } from "selenium-webdriver";

import { HOST_CALL, POST_TO_HOST, artifactsDir, launchPlain, launchWithDriver, newProfile, shippedBinary } from "./lib/app.mjs";
import {
  activate,
  findWindows,
  pressKeys,
  processAlive,
  readClipboard,
  screenshot,
  sh,
  sleep,
  waitFor,
  windowGeometry,
} from "./lib/desktop.mjs";
import { switchToView, viewsOf } from "./lib/view.mjs";

const callHost = (app, kind, name, args = {}) => app.callPage(HOST_CALL, kind, name, args);

async function mainWindow(pid) {
  const [id] = await waitFor(async () => {
    const ids = await findWindows("Parlevo", pid);
    return ids.length ? ids : null;
  }, { what: "the main window" });
  return id;
}

describe("main window and message channel", () => {
  let app;
  before(async () => {
    const profile = newProfile();
    installDefaultHandlers(profile);
    app = await launchWithDriver({ profile });
  });
  after(async () => app?.stop());

  it("opens titled Parlevo at 1200x800 and keeps at least 800x600", async () => {
    const id = await mainWindow(app.appPid);
    const geometry = await windowGeometry(id);
    assert.deepEqual([geometry.width, geometry.height], [1200, 800]);
    mkdirSync(path.join(artifactsDir, "screenshots"), { recursive: true });
    await screenshot(path.join(artifactsDir, "screenshots", "e2e-main-window.png"), id);

    await sh("xdotool", ["windowsize", id, "300", "200"]);
    await sleep(500);
    const shrunk = await windowGeometry(id);
    assert.ok(shrunk.width >= 800 && shrunk.height >= 600, `shrunk to ${shrunk.width}x${shrunk.height}`);
    await sh("xdotool", ["windowsize", id, "1200", "800"]);
  });

  it("renders the view, which reads the product name and version from the host", async () => {
    await waitFor(async () => (await app.driver.executeScript("return document.body.innerText")).includes("Parlevo"), {
      what: "the view to render",
    });
    assert.deepEqual(await callHost(app, "op", "app.name"), { ok: true, value: "Parlevo" });
    assert.deepEqual(await callHost(app, "op", "app.version"), { ok: true, value: "1.0.2" });
    assert.deepEqual(await callHost(app, "op", "app.identifier"), { ok: true, value: "com.brinvale.parlevo" });
    // This suite's session is X11, whatever the machine runs.
    assert.deepEqual(await callHost(app, "op", "app.captureRoute"), { ok: true, value: "x11" });
  });

  it("writes text to the system clipboard that other programs read", async () => {
    const text = "Parlevo → clipboard\nsecond line 😀";
    assert.deepEqual(await callHost(app, "op", "clipboard.writeText", { text }), { ok: true, value: null });
    assert.equal(await readClipboard(), text);
    assert.deepEqual(await callHost(app, "op", "clipboard.readText"), { ok: true, value: text });
  });

  it("refuses operations outside the permission set with the host's message", async () => {
    for (const name of ["window.minimize", "clipboard.clear", "clipboard.readImage", "process.spawn"]) {
      const answer = await callHost(app, "op", name, { label: "main" });
      assert.deepEqual(answer, { ok: false, error: `Operation ${name} is not allowed in window "main"` });
    }
    const unknown = await callHost(app, "op", "no_such_operation");
    assert.deepEqual(unknown, { ok: false, error: 'Operation no_such_operation is not allowed in window "main"' });
  });

  it("answers malformed messages with an error and keeps serving", async () => {
    const answers = await app.callPage(`
      const done = arguments[0];
      const post = (...args) => (${POST_TO_HOST})(...args).then(() => "ok", (e) => e.message);
      Promise.all([
        post("not json"),
        post(new Uint8Array([0x7b, 0xff, 0x7d])),
        post(JSON.stringify({ args: {} })),
        post("x".repeat(65 * 1024 * 1024)),
        post(undefined, { method: "GET" }),
      ]).then(done);
    `);
    assert.deepEqual(answers, [
      "Request is not valid JSON",
      "Request is not valid UTF-8",
      "Request has no name",
      "Request is larger than the 64 MiB limit",
      "Requests must be POSTed",
    ]);
    assert.deepEqual(await callHost(app, "op", "app.name"), { ok: true, value: "Parlevo" });
  });

  it("never leaves the application's origin", async () => {
    const before = await app.driver.getCurrentUrl();
    assert.match(before, /^parlevo:\/\/app\//);
    // A dropped file is a navigation to a file: address, as is this one.
    writeFileSync("/tmp/parlevo-dropped.txt", "dropped");
    await app.driver.executeScript("window.location.href = 'file:///tmp/parlevo-dropped.txt'");
    await sleep(1000);
    assert.equal(await app.driver.getCurrentUrl(), before);
    assert.ok((await app.driver.executeScript("return document.body.innerText")).includes("Parlevo"));
  });

  it("treats a window with another label as untrusted", async () => {
    const created = await callHost(app, "op", "window.create", {
      label: "elsewhere", url: "/", title: "Elsewhere", width: 400, height: 300,
    });
    assert.deepEqual(created, { ok: true, value: null });
    const duplicate = await callHost(app, "op", "window.create", { label: "elsewhere", url: "/", title: "x" });
    assert.deepEqual(duplicate, { ok: false, error: 'A window with the label "elsewhere" already exists' });
    const outside = await callHost(app, "op", "window.create", { label: "web", url: "https://example.com/" });
    assert.equal(outside.ok, false);

    const mainHandle = await app.driver.getWindowHandle();
    await switchToView(app.driver, "elsewhere");
    for (const name of ["app.name", "clipboard.readText", "window.list", "get_selected_text"]) {
      assert.deepEqual(await callHost(app, "op", name), {
        ok: false,
        error: `Operation ${name} is not allowed in window "elsewhere"`,
      });
    }
    await app.driver.switchTo().window(mainHandle);
    assert.deepEqual(await callHost(app, "op", "window.close", { label: "elsewhere" }), { ok: true, value: null });
    await waitFor(async () => (await viewsOf(app.driver, "elsewhere", mainHandle)) === 0, { what: "the window to close" });
  });

  it("opens new-window links with the default handler and refuses other addresses", async () => {
    const opened = path.join(app.profile.dir, "opened.txt");
    assert.equal(existsSync(opened), false);
    const link = "https://example.com/parlevo-link";
    await app.driver.executeScript(`
      const a = document.createElement("a");
      a.id = "e2e-link"; a.href = arguments[0]; a.target = "_blank"; a.textContent = "an outside link";
      a.style = "position:fixed;top:10px;left:10px;z-index:99999;font-size:24px;background:#fff";
      document.body.appendChild(a);`, link);
    await app.driver.findElement(By.id("e2e-link")).click();
    await waitFor(() => existsSync(opened) && readFileSync(opened, "utf8").includes(link), { what: "the browser" });
    assert.match(await app.driver.getCurrentUrl(), /^parlevo:\/\/app\//);

    const refused = await callHost(app, "op", "opener.openUrl", { url: "file:///etc/passwd" });
    assert.deepEqual(refused, { ok: false, error: "Only web, mail and phone addresses can be opened" });
    const mail = await callHost(app, "op", "opener.openUrl", { url: "mailto:someone@example.com" });
    assert.deepEqual(mail, { ok: true, value: null });
    await waitFor(() => readFileSync(opened, "utf8").includes("mailto:someone@example.com"), { what: "the mail client" });
  });
});

/** Registers a stand-in default browser and mail client that log what they open. */
function installDefaultHandlers(profile) {
  const apps = path.join(profile.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  const script = path.join(profile.dir, "open-handler.sh");
  writeFileSync(script, `#!/bin/sh\necho "$1" >> ${JSON.stringify(path.join(profile.dir, "opened.txt"))}\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    path.join(apps, "parlevo-test-handler.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test handler\nExec=${script} %u\n` +
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n",
  );
  writeFileSync(
    path.join(profile.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\n" +
      ["http", "https", "mailto", "tel"].map((s) => `x-scheme-handler/${s}=parlevo-test-handler.desktop`).join("\n") +
      "\n",
  );
}

describe("persistence and quitting", () => {
  it("keeps localStorage across a restart", async () => {
    const profile = newProfile();
    const first = await launchWithDriver({ profile });
    try {
      await first.driver.executeScript("localStorage.setItem('parlevo-e2e', 'kept ✓')");
    } finally {
      await first.stop();
    }
    const second = await launchWithDriver({ profile });
    try {
      assert.equal(await second.driver.executeScript("return localStorage.getItem('parlevo-e2e')"), "kept ✓");
    } finally {
      await second.stop();
    }
  });

  it("ends the process on Ctrl+Q", async () => {
    const app = await launchPlain({ binary: shippedBinary });
    try {
      const id = await mainWindow(app.child.pid);
      await activate(id);
      await pressKeys("ctrl+q");
      const { code } = await app.exited;
      assert.equal(code, 0);
      assert.equal(processAlive(app.child.pid), false);
    } finally {
      await app.stop();
    }
  });

  it("keeps running when its window closes (Ctrl+W), until a second start builds it again", async () => {
    const app = await launchPlain({ binary: shippedBinary });
    try {
      const id = await mainWindow(app.child.pid);
      await activate(id);
      await pressKeys("ctrl+w");
      await waitFor(async () => (await findWindows("Parlevo", app.child.pid)).length === 0, { what: "the window to go" });
      assert.equal(processAlive(app.child.pid), true);

      const again = await launchPlain({ binary: shippedBinary, profile: app.profile, alongside: true });
      assert.equal((await again.exited).code, 0);
      // Built anew: the page closed to the background was let go of.
      const shown = await mainWindow(app.child.pid);
      assert.notEqual(shown, id);
      await activate(shown);
      await pressKeys("ctrl+q");
      assert.equal((await app.exited).code, 0);
    } finally {
      await app.stop();
    }
  });

  it("ends the process when its last window closes if the user turned running in the background off", async () => {
    const profile = newProfile();
    mkdirSync(path.join(profile.env.XDG_CONFIG_HOME, "parlevo"), { recursive: true });
    writeFileSync(path.join(profile.env.XDG_CONFIG_HOME, "parlevo", "keep-running"), "off\n");
    const app = await launchPlain({ binary: shippedBinary, profile });
    try {
      await activate(await mainWindow(app.child.pid));
      await pressKeys("ctrl+w");
      assert.equal((await app.exited).code, 0);
    } finally {
      await app.stop();
    }
  });

  it("the shipped binary cannot be driven by automation", async () => {
    await assert.rejects(launchWithDriver({ binary: shippedBinary, sessionTimeout: 15000 }), /no automation session/);
  });
});
