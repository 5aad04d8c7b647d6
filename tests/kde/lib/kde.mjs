// The desktop side of the KDE Plasma end-to-end tests, run inside
// tests/kde/session.sh: KWin's global shortcut service and the portal calls
// on the session bus, selections through wl-clipboard (KWin offers data
// control), KWrite as the real editor, and real keyboard input through KWin's
// fake-input protocol (our kde-input tool).
import { execFile, spawn } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";

import { processAlive, waitFor } from "../../e2e/lib/desktop.mjs";
import { scratchDir } from "../../e2e/lib/scratch.mjs";

const run = promisify(execFile);

if (process.env.PARLEVO_IN_KDE_SESSION !== "1") {
  throw new Error("the KDE tests run inside tests/kde/session.sh");
}

/** The text on the clipboard or PRIMARY ("primary"); "" when nothing is offered. */
export async function readSelection(which = "clipboard") {
  const args = [...(which === "primary" ? ["--primary"] : []), "--no-newline"];
  try {
    const { stdout } = await run("wl-paste", args, { timeout: 10000 });
    return stdout;
  } catch (failure) {
    // "No selection" / "Nothing is copied": wl-paste says so with status 1.
    if (failure.code === 1 && /nothing is copied|no selection/i.test(failure.stderr ?? "")) return "";
    throw failure;
  }
}

/** Empties the clipboard, as though nothing had ever been copied. */
export async function clearClipboard() {
  await run("wl-copy", ["--clear"]);
}

/**
 * Starts kde-input as the compositor's uid (KWin grants fake input to the binary its desktop file
 * names). Each call resolves once KWin has handled the input; wait for its visible effect.
 */
export async function startInput() {
  const env = {
    PATH: process.env.PATH,
    WAYLAND_DISPLAY: process.env.WAYLAND_DISPLAY,
    XDG_RUNTIME_DIR: process.env.PARLEVO_COMPOSITOR_RUNTIME_DIR,
  };
  const uid = process.env.PARLEVO_COMPOSITOR_UID;
  const child = spawn("setpriv", [`--reuid=${uid}`, `--regid=${uid}`, "--clear-groups", process.env.PARLEVO_KDE_INPUT], {
    env,
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  let ended = null;
  const exited = new Promise((resolve) => child.on("exit", resolve));
  lines.on("line", (line) => waiting.shift()?.(line));
  child.on("exit", (code, signal) => {
    ended = `kde-input ended (${signal ?? code})`;
    for (const resolve of waiting.splice(0)) resolve(`error ${ended}`);
  });
  const nextLine = () => new Promise((resolve) => (ended ? resolve(`error ${ended}`) : waiting.push(resolve)));

  const greeting = await nextLine();
  if (greeting !== "ready") {
    child.kill();
    throw new Error(`kde-input did not start: ${greeting}`);
  }
  let queue = Promise.resolve();
  const send = (command) => {
    const answered = queue.then(async () => {
      if (ended) throw new Error(ended);
      const answer = nextLine();
      child.stdin.write(`${command}\n`);
      const line = await answer;
      if (line !== "ok") throw new Error(`kde-input ${command}: ${line.replace(/^error /, "")}`);
    });
    queue = answered.catch(() => {});
    return answered;
  };
  return {
    /** Presses combinations one after the other, e.g. "ctrl+a", "ctrl+shift+g", "End". */
    async key(...combinations) {
      for (const combination of combinations) await send(`key ${combination}`);
    },
    async stop() {
      child.stdin.end();
      await exited;
    },
  };
}

/** KWrite, a native Wayland Qt editor, showing a file that holds `text`. */
export async function startKWrite(text) {
  const { dir, remove } = scratchDir("parlevo-kde-kwrite-");
  const file = path.join(dir, "note.txt");
  writeFileSync(file, text);
  const child = spawn("kwrite", [file], { env: { ...process.env, HOME: dir }, stdio: "ignore" });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return {
    async stop() {
      if (processAlive(child.pid)) child.kill("SIGTERM");
      await exited;
      remove();
    },
  };
}

let scripts = 0;

/**
 * Runs a KWin script (its JavaScript API) in the compositor: KWin reads the file as its own uid,
 * from its runtime directory.
 */
async function runKWinScript(source) {
  const name = `parlevo-test-${process.pid}-${++scripts}`;
  const file = path.join(process.env.PARLEVO_COMPOSITOR_RUNTIME_DIR, `${name}.js`);
  writeFileSync(file, source, { mode: 0o644 });
  try {
    const kwin = (objectPath, method, ...args) => run("gdbus", ["call", "--session", "--dest", "org.kde.KWin",
      "--object-path", objectPath, "--method", method, ...args]);
    const { stdout } = await kwin("/Scripting", "org.kde.kwin.Scripting.loadScript", file, name);
    const id = /-?\d+/.exec(stdout)?.[0];
    if (id === undefined || Number(id) < 0) throw new Error(`KWin did not load the script: ${stdout}`);
    await kwin(`/${id}`, "org.kde.kwin.Script.run");
    await kwin("/Scripting", "org.kde.kwin.Scripting.unloadScript", name);
  } finally {
    rmSync(file, { force: true });
  }
}

/** Gives KWrite's window the focus, as a click on it would. */
export async function focusKWrite() {
  await runKWinScript(`
    for (const client of workspace.clientList()) {
      if (/kwrite/i.test(client.resourceClass)) workspace.activeClient = client;
    }
  `);
}

/** Keys as Qt numbers them in KGlobalAccel (modifiers | key). */
export const QT_KEY = { ctrlShiftG: 0x04000000 | 0x02000000 | 0x47 };

async function kglobalaccel(objectPath, method, ...args) {
  const { stdout } = await run("gdbus", ["call", "--session", "--dest", "org.kde.kglobalaccel", "--object-path", objectPath,
    "--method", method, ...args]);
  return stdout;
}

/** The shortcuts KWin's global shortcut service holds, as [{component, action, keys}]. */
export async function globalShortcuts() {
  const components = [...(await kglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.allComponents")).matchAll(/'([^']+)'/g)]
    .map((match) => match[1]);
  const found = [];
  for (const component of components) {
    const infos = await kglobalaccel(component, "org.kde.kglobalaccel.Component.shortcutNames");
    for (const [, action] of infos.matchAll(/'([^']+)'/g)) {
      const name = component.replace(/^\/component\//, "");
      // [component, action, component's name, action's name]
      const keys = await kglobalaccel("/kglobalaccel", "org.kde.KGlobalAccel.shortcut",
        `['${name}', '${action}', '', '']`);
      found.push({ component: name, action, keys: [...keys.matchAll(/\d+/g)].map((match) => Number(match[0])) });
    }
  }
  return found;
}

/**
 * Watches the session bus for calls of `member` on the desktop portal (frontend and backend), so
 * a test can tell what was never asked. Resolves once the monitor is in place.
 */
export async function watchPortalCalls(member) {
  const child = spawn("dbus-monitor", ["--session", `type='method_call',member='${member}'`], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  // It says it lost its name once it has become a monitor.
  await waitFor(() => /NameLost/.test(output), { what: "dbus-monitor to watch the bus" });
  return {
    calls: () => [...output.matchAll(new RegExp(`member=${member}\\b`, "g"))].length,
    stop() {
      child.kill();
    },
  };
}
