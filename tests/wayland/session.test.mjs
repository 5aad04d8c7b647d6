// The session the Wayland tests run in: a desktop shortcut bound in sway runs
// its command as the compositor's user, and that command reaches the session
// bus the tests and Parlevo are on, as `parlevo --capture` must.
import assert from "node:assert/strict";
import { chmodSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { waitFor } from "../e2e/lib/desktop.mjs";
import { scratchDir } from "../e2e/lib/scratch.mjs";
import { startInput, swayCommand } from "./lib/wayland.mjs";

const COMPOSITOR_UID = Number(process.env.PARLEVO_COMPOSITOR_UID);
const CAPTURE_BINDING = readFileSync(path.join(import.meta.dirname, "sway.config"), "utf8")
  .match(/^bindsym (Control\+Shift\+g .*)$/m)[1];

describe("the Wayland test session", () => {
  it("runs a sway key binding as the compositor's user, on the tests' session bus", async () => {
    const { dir, remove } = scratchDir("parlevo-wayland-binding-");
    chmodSync(dir, 0o777);
    const report = path.join(dir, "report");
    const probe = path.join(dir, "probe.sh");
    writeFileSync(probe, `#!/bin/sh
{ id -u; echo "$WAYLAND_DISPLAY"; dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId; } >"${report}.tmp" 2>&1
mv "${report}.tmp" "${report}"
`);
    chmodSync(probe, 0o755);
    const input = await startInput();
    try {
      await swayCommand(`bindsym --no-warn Control+Shift+g exec ${probe}`);
      await input.key("ctrl+shift+g");
      await waitFor(() => existsSync(report), { what: "the bound command to run" });
      const [uid, display, ...bus] = readFileSync(report, "utf8").split("\n");
      assert.equal(Number(uid), COMPOSITOR_UID);
      assert.equal(display, process.env.WAYLAND_DISPLAY);
      assert.match(bus.join("\n"), /method return/);
    } finally {
      await swayCommand(`bindsym --no-warn ${CAPTURE_BINDING}`);
      await input.stop();
      remove();
    }
  });
});
