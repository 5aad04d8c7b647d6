// The desktop side of the GNOME end-to-end tests, run inside
// tests/gnome/session.sh: key presses, windows and screenshots through GNOME
// Shell's own D-Bus APIs (shell_client.py), custom keyboard shortcuts in
// GSettings as GNOME's settings write them, gnome-text-editor, and what a
// focused window is offered of the clipboard and the selection.
import { execFile, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { artifactsDir } from "../../e2e/lib/app.mjs";
import { processAlive, waitFor } from "../../e2e/lib/desktop.mjs";
import { scratchDir } from "../../e2e/lib/scratch.mjs";

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
// Debian's interpreter, which has the GObject bindings.
const python = "/usr/bin/python3";

if (process.env.PARLEVO_IN_GNOME_SESSION !== "1") {
  throw new Error("the GNOME tests run inside tests/gnome/session.sh");
}

/** The client of GNOME Shell; stop() ends it. Its remote desktop session is a keyboard of its own. */
export async function startShellClient() {
  const child = spawn(python, [path.join(here, "..", "shell_client.py")], { stdio: ["pipe", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => {
    const { value, done } = await lines.next();
    if (done) throw new Error(`shell_client.py ended: ${errors}`);
    return JSON.parse(value);
  };
  let queue = Promise.resolve();
  // One command at a time: answers come in the order asked.
  const ask = (command) => {
    const answer = queue.then(async () => {
      child.stdin.write(`${command}\n`);
      const reply = await next();
      if (reply.error) throw new Error(`${command}: ${reply.error}`);
      return reply;
    });
    queue = answer.catch(() => {});
    return answer;
  };
  await next();
  return {
    /** Presses and lets go of each chord in turn, e.g. key("ctrl+a", "ctrl+shift+g"). */
    key: (...chords) => ask(`key ${chords.join(" ")}`),
    /** The shell's application windows: {title, appId, wmClass, focused}. */
    windows: async () => (await ask("windows")).windows,
    screenshot: (file) => ask(`screenshot ${file}`),
    async stop() {
      child.stdin.end();
      await waitFor(() => !processAlive(child.pid) || child.exitCode !== null, { what: "shell_client.py to end" });
    },
  };
}

/** Saves what the shell shows as test-artifacts/screenshots/NAME.png. */
export async function screenshot(shell, name) {
  const dir = path.join(artifactsDir, "screenshots");
  mkdirSync(dir, { recursive: true });
  // The shell writes it as the desktop's uid, which may write only its own folder.
  const taken = path.join(process.env.PARLEVO_COMPOSITOR_RUNTIME_DIR, `screenshot-${name}.png`);
  await shell.screenshot(taken);
  const file = path.join(dir, `${name}.png`);
  copyFileSync(taken, file);
  rmSync(taken, { force: true });
  return file;
}

/** Waits until the window whose title matches `title` has the keyboard focus; resolves it. */
export async function waitForFocus(shell, title, what = `"${title}" to have the focus`) {
  return waitFor(async () => (await shell.windows()).find((window) => title.test(window.title) && window.focused), { what });
}

const MEDIA_KEYS = "org.gnome.settings-daemon.plugins.media-keys";
const CUSTOM = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings";

// Writes go to the desktop's dconf service; reads come from its database file,
// as the desktop reads them. (The runtime folder stays the caller's: a file
// dconf made there as another uid would lock the desktop out of its own.)
const desktopSettingsEnv = () => ({
  ...process.env,
  XDG_CONFIG_HOME: path.join(process.env.PARLEVO_COMPOSITOR_RUNTIME_DIR, "home", ".config"),
});

export async function gsettings(...args) {
  const { stdout } = await run("gsettings", args, { env: desktopSettingsEnv() });
  return stdout.trim();
}

/**
 * Adds a custom keyboard shortcut as GNOME Settings does: an entry at a path of its own with
 * name, command and binding (e.g. "<Control><Shift>g"), listed in custom-keybindings.
 */
export async function addCustomShortcut({ id, name, command, binding }) {
  const entry = `${CUSTOM}/${id}/`;
  const schema = `${MEDIA_KEYS}.custom-keybinding:${entry}`;
  await gsettings("set", schema, "name", name);
  await gsettings("set", schema, "command", command);
  await gsettings("set", schema, "binding", binding);
  const listed = JSON.parse((await gsettings("get", MEDIA_KEYS, "custom-keybindings")).replace(/^@as /, "").replaceAll("'", '"'));
  if (!listed.includes(entry)) {
    const list = [...listed, entry].map((item) => `'${item}'`).join(", ");
    await gsettings("set", MEDIA_KEYS, "custom-keybindings", `[${list}]`);
  }
}

/** gnome-text-editor on a file holding `text`; stop() ends it without saving. */
export async function startEditor(text) {
  const scratch = scratchDir("parlevo-gnome-editor-");
  const file = path.join(scratch.dir, "note.txt");
  writeFileSync(file, text);
  let log = "";
  const child = spawn("gnome-text-editor", ["--standalone", "--ignore-session", file], { stdio: ["ignore", "pipe", "pipe"] });
  child.stdout.on("data", (chunk) => (log += chunk));
  child.stderr.on("data", (chunk) => (log += chunk));
  return {
    title: /^note\.txt/,
    log: () => log,
    async stop() {
      if (processAlive(child.pid)) child.kill("SIGTERM");
      await waitFor(() => child.exitCode !== null || child.signalCode !== null, { what: "gnome-text-editor to end" });
      scratch.remove();
    },
  };
}

/**
 * What a window of a client of its own is offered once it has the keyboard focus:
 * {clipboard, primary}, each text or null. It takes the focus away from the window that had it.
 */
export async function offeredToFocusedWindow() {
  const { stdout } = await run(python, [path.join(here, "..", "clipboard_probe.py")]);
  return JSON.parse(stdout);
}
