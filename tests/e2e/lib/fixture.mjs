// The GTK fixture application: a text view holding a text, selected as asked,
// that logs every key it receives. Its toolkit supplies PRIMARY, Ctrl+Insert
// and Ctrl+V, as any GTK application's does. With `terminal` it passes for
// GNOME Terminal: its window class, and the clipboard pasted on Ctrl+Shift+V only.
// With `programName` its window class is that program's (GTK takes it from argv[0]).
import { spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import { buildDir } from "./app.mjs";
import { processAlive, waitFor } from "./desktop.mjs";
import { scratchDir } from "./scratch.mjs";

export const fixtureBinary = path.join(buildDir, "tests/fixtures/selection-fixture/selection-fixture");

/** The fixture's text as it last logged it (it logs each change, backslash escaped), else `initial`. */
export function lastText(log, initial) {
  const lines = log.split("\n").filter((line) => line.startsWith("text "));
  if (!lines.length) return initial;
  return lines.at(-1).slice(5).replace(/\\(\\|n)/g, (_, c) => (c === "n" ? "\n" : "\\"));
}

export async function startFixture({ text, select = "all", title = "Fixture", terminal = false, programName }) {
  const { dir, remove } = scratchDir("parlevo-fixture-");
  const log = path.join(dir, "keys.log");
  const textFile = path.join(dir, "text.txt");
  writeFileSync(textFile, text);
  writeFileSync(log, "");
  const args = ["--log", log, "--text-file", textFile, "--select", select, "--title", title, "--log-text"];
  const child = spawn(fixtureBinary, terminal ? [...args, "--terminal"] : args, { stdio: "ignore", argv0: programName });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const ready = await waitFor(() => readFileSync(log, "utf8").match(/^ready (0x[0-9a-f]+)$/m), {
    what: "the fixture to show its window",
  });
  return {
    window: String(parseInt(ready[1], 16)),
    keys: () => readFileSync(log, "utf8"),
    /** The text it holds now. */
    text: () => lastText(readFileSync(log, "utf8"), text),
    async stop() {
      if (processAlive(child.pid)) child.kill("SIGTERM");
      await exited;
      remove();
    },
  };
}
