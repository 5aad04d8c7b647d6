// Mousepad, a real text editor, holding a text with the caret at its start
// and nothing selected.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";

import { findWindows, processAlive, waitFor } from "./desktop.mjs";
import { scratchDir } from "./scratch.mjs";

export async function startEditor(text) {
  const { dir, remove } = scratchDir("parlevo-editor-");
  const file = path.join(dir, "note.txt");
  writeFileSync(file, text);
  // Its own instance: no other test's editor takes the file over the session bus.
  const child = spawn("mousepad", ["--disable-server", file], { stdio: "ignore" });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  // Its title names the file by its full path, which is this editor's alone; it sets no window pid.
  const [window] = await waitFor(async () => {
    const ids = await findWindows(`${file} - Mousepad`);
    return ids.length ? ids : null;
  }, { what: "the editor's window" });
  return {
    window,
    async stop() {
      if (processAlive(child.pid)) child.kill("SIGTERM");
      await exited;
      remove();
    },
  };
}
