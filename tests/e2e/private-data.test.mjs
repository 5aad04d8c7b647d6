// The user's own files with the real binary: what Parlevo and its web engine keep
// (settings, the usage ledger, the captured text) is the user's alone, also
// where an earlier version left it readable to all; applications it opens make
// files as the user would; and a file in its config folder that is no plain
// file cannot stop it from starting.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { HOST_CALL, launchPlain, launchWithDriver, newProfile, shippedBinary } from "./lib/app.mjs";
import { findWindows, waitFor } from "./lib/desktop.mjs";

const ours = (profile, kind) => path.join(profile.env[`XDG_${kind}_HOME`], "parlevo");
const mode = (file) => lstatSync(file).mode & 0o777;

/** Every folder and file below `root` (links not followed), with its permission bits. */
function tree(root) {
  const found = [{ path: root, mode: mode(root), kind: "folder" }];
  for (const entry of readdirSync(root, { withFileTypes: true })) {
    const where = path.join(root, entry.name);
    if (entry.isDirectory()) found.push(...tree(where));
    else if (!entry.isSymbolicLink()) found.push({ path: where, mode: mode(where), kind: "file" });
  }
  return found;
}

/** A default browser that writes down the file mode creation mask it was started with. */
function installMaskRecorder(profile) {
  const recorded = path.join(profile.dir, "browser-umask.txt");
  const script = path.join(profile.dir, "browser.sh");
  writeFileSync(script, `#!/bin/sh\numask > ${JSON.stringify(recorded)}\n`);
  chmodSync(script, 0o755);
  const apps = path.join(profile.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    path.join(apps, "parlevo-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;\n`,
  );
  writeFileSync(
    path.join(profile.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=parlevo-test-browser.desktop\n",
  );
  return recorded;
}

describe("the user's files", () => {
  it("keeps Parlevo's folders and files private, earlier ones too, and opens links with the user's own mask", async () => {
    const profile = newProfile();
    // As an earlier version left them: open to all.
    const data = ours(profile, "DATA");
    mkdirSync(path.join(data, "localstorage"), { recursive: true, mode: 0o755 });
    writeFileSync(path.join(data, "localstorage", "earlier.localstorage"), "settings", { mode: 0o644 });
    mkdirSync(ours(profile, "CONFIG"), { mode: 0o755 });
    writeFileSync(path.join(ours(profile, "CONFIG"), "keep-running"), "on\n", { mode: 0o644 });
    // Not Parlevo's: a link in its folder is not followed.
    const outside = path.join(profile.dir, "shared-notes.txt");
    writeFileSync(outside, "someone's notes", { mode: 0o644 });
    symlinkSync(outside, path.join(data, "notes"));
    const recorded = installMaskRecorder(profile);

    const userMask = 0o027;
    const before = process.umask(userMask);
    let app;
    try {
      app = await launchWithDriver({ profile });
    } finally {
      process.umask(before);
    }
    try {
      // Stored by the page as settings and the ledger are.
      await app.driver.executeScript("localStorage.setItem('parlevo-e2e-private', 'the user\\'s own')");
      const opened = await app.callPage(HOST_CALL, "op", "opener.openUrl", { url: "https://example.com/parlevo-mask" });
      assert.deepEqual(opened, { ok: true, value: null });
      await waitFor(() => existsSync(recorded) && readFileSync(recorded, "utf8").trim() !== "", { what: "the browser to start" });
      assert.equal(Number.parseInt(readFileSync(recorded, "utf8"), 8), userMask, "the browser got Parlevo's own mask");
    } finally {
      await app.stop(); // the engine writes the page's storage out by the end
    }

    const kept = ["DATA", "CACHE", "CONFIG"].flatMap((kind) => tree(ours(profile, kind)));
    const open = kept.filter((entry) => (entry.mode & 0o077) !== 0);
    assert.deepEqual(open, [], "readable or enterable by others");
    for (const entry of kept.filter((item) => item.kind === "folder")) assert.equal(entry.mode, 0o700, entry.path);
    const storage = kept.filter((entry) => entry.path.startsWith(path.join(data, "localstorage", "parlevo_")));
    assert.ok(storage.length > 0, "the page's storage is not where it was looked for");
    assert.equal(mode(outside), 0o644, "a file outside Parlevo's folders was changed through a link");
  });

  it("starts with a FIFO or a link to a device in its config folder as if the file were absent, saying so", async () => {
    const profile = newProfile();
    const config = ours(profile, "CONFIG");
    mkdirSync(config);
    // A FIFO blocked the start for good before any window; /dev/zero was read until memory ran out.
    execFileSync("mkfifo", [path.join(config, "approved-server")]);
    symlinkSync("/dev/zero", path.join(config, "keep-running"));

    const app = await launchPlain({ binary: shippedBinary, profile });
    try {
      await waitFor(async () => (await findWindows("Parlevo", app.child.pid)).length > 0, { what: "the main window" });
      assert.match(app.output(), new RegExp(`Parlevo: ignoring ${config}/approved-server: it is not a regular file\n`));
      assert.match(app.output(), new RegExp(`Parlevo: ignoring ${config}/keep-running: it is a symbolic link, not a file\n`));
    } finally {
      await app.stop();
    }
  });
});
