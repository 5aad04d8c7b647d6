// The desktop side of the Wayland end-to-end tests, run inside
// tests/wayland/session.sh: sway's window tree through swaymsg, selections
// through wl-clipboard, screenshots through grim, and real keyboard and pointer
// input through our wl-input tool.
import { execFile, spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";

import { artifactsDir, buildDir } from "../../e2e/lib/app.mjs";
import { processAlive, waitFor } from "../../e2e/lib/desktop.mjs";
import { fixtureBinary, lastText } from "../../e2e/lib/fixture.mjs";
import { scratchDir } from "../../e2e/lib/scratch.mjs";

const run = promisify(execFile);

export const wlInputBinary = path.join(buildDir, "tests/wayland/tools/wl-input");

if (process.env.PARLEVO_IN_WAYLAND_SESSION !== "1") {
  throw new Error("the Wayland tests run inside tests/wayland/session.sh");
}

export async function swaymsg(...args) {
  const { stdout } = await run("swaymsg", ["--raw", ...args], { maxBuffer: 16 * 1024 * 1024 });
  return JSON.parse(stdout);
}

/** Runs sway commands (e.g. "[con_id=4] focus"); throws with sway's message when one fails. */
export async function swayCommand(command) {
  const results = await swaymsg(command);
  const failed = results.find((result) => !result.success);
  if (failed) throw new Error(`swaymsg ${command}: ${failed.error}`);
}

const matches = (value, wanted) =>
  wanted === undefined || (wanted instanceof RegExp ? wanted.test(value ?? "") : value === wanted);

/**
 * The application windows in sway's tree that match every criterion given: `title` and `appId`
 * (a string or a RegExp), `pid`. XWayland windows have no app id; their class is `windowClass`.
 */
export async function findWindows({ title, appId, pid, windowClass } = {}) {
  const found = [];
  const visit = (node) => {
    if (node.pid !== undefined && (node.type === "con" || node.type === "floating_con")) {
      const window = {
        id: node.id,
        title: node.name,
        appId: node.app_id ?? null,
        windowClass: node.window_properties?.class ?? null,
        pid: node.pid,
        focused: node.focused,
        visible: node.visible,
        floating: node.type === "floating_con",
        shell: node.shell,
        rect: node.rect,
      };
      if (
        matches(window.title, title) && matches(window.appId, appId) && matches(window.windowClass, windowClass)
        && (pid === undefined || window.pid === pid)
      ) {
        found.push(window);
      }
    }
    for (const child of [...(node.nodes ?? []), ...(node.floating_nodes ?? [])]) visit(child);
  };
  visit(await swaymsg("-t", "get_tree"));
  return found;
}

/** Waits until exactly one window matches and resolves it. */
export async function waitForWindow(criteria, what = JSON.stringify(criteria)) {
  return waitFor(async () => {
    const windows = await findWindows(criteria);
    return windows.length === 1 ? windows[0] : null;
  }, { what: `one window ${what}` });
}

export async function focusedWindow() {
  return (await findWindows()).find((window) => window.focused) ?? null;
}

/** Gives a window the focus as a user's shortcut would, and waits until it has it. */
export async function focus(window) {
  await swayCommand(`[con_id=${window.id}] focus`);
  await waitFor(async () => (await focusedWindow())?.id === window.id, { what: `window ${window.id} to have the focus` });
}

/** A point of a window in output coordinates, `dx`/`dy` from its top-left corner (default: its centre). */
export function pointIn(window, dx = window.rect.width / 2, dy = window.rect.height / 2) {
  return { x: Math.round(window.rect.x + dx), y: Math.round(window.rect.y + dy) };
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

/** Puts text on a selection, served by wl-copy until something replaces it. */
export async function writeSelection(text, which = "clipboard") {
  // Its server outlives this call (and says so when the compositor goes): nothing of it is kept.
  const child = spawn("wl-copy", which === "primary" ? ["--primary"] : [], { stdio: ["pipe", "ignore", "ignore"] });
  child.stdin.end(text);
  const code = await new Promise((resolve) => child.on("exit", resolve));
  if (code !== 0) throw new Error(`wl-copy ended with ${code}`);
}

export async function clearSelection(which = "clipboard") {
  await run("wl-copy", ["--clear", ...(which === "primary" ? ["--primary"] : [])]);
}

/** Saves a picture of the whole output under test-artifacts/screenshots. */
export async function screenshot(name) {
  const file = path.join(artifactsDir, "screenshots", `${name}.png`);
  mkdirSync(path.dirname(file), { recursive: true });
  await run("grim", [file]);
  return file;
}

/**
 * Starts wl-input, the virtual keyboard and pointer. Each call resolves once the compositor has
 * handled the input (not once the focused application has: wait for its visible effect).
 */
export async function startInput() {
  const child = spawn(wlInputBinary, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  let ended = null;
  const exited = new Promise((resolve) => child.on("exit", resolve));
  lines.on("line", (line) => waiting.shift()?.(line));
  child.on("exit", (code, signal) => {
    ended = `wl-input ended (${signal ?? code})`;
    for (const resolve of waiting.splice(0)) resolve(`error ${ended}`);
  });
  const nextLine = () => new Promise((resolve) => (ended ? resolve(`error ${ended}`) : waiting.push(resolve)));

  const greeting = await nextLine();
  if (greeting !== "ready") {
    child.kill();
    throw new Error(`wl-input did not start: ${greeting}`);
  }
  // One command at a time, each answered in order.
  let queue = Promise.resolve();
  const send = (command) => {
    const answered = queue.then(async () => {
      if (ended) throw new Error(ended);
      const answer = nextLine();
      child.stdin.write(`${command}\n`);
      const line = await answer;
      if (line !== "ok") throw new Error(`wl-input ${command}: ${line.replace(/^error /, "")}`);
    });
    queue = answered.catch(() => {});
    return answered;
  };
  return {
    send,
    /** Presses a combination, e.g. "ctrl+c", "ctrl+shift+g", "shift+Left", "Return". */
    async key(...combinations) {
      for (const combination of combinations) await send(`key ${combination}`);
    },
    type: (text) => send(`type ${text}`),
    move: (x, y) => send(`move ${Math.round(x)} ${Math.round(y)}`),
    click: (count = 1) => send(`click ${count}`),
    down: () => send("down"),
    up: () => send("up"),
    /** Moves to `from`, presses, moves to `to`, releases. */
    async drag(from, to) {
      await send(`move ${from.x} ${from.y}`);
      await send("down");
      await send(`move ${Math.round((from.x + to.x) / 2)} ${Math.round((from.y + to.y) / 2)}`);
      await send(`move ${to.x} ${to.y}`);
      await send("up");
    },
    async stop() {
      child.stdin.end();
      await exited;
    },
  };
}

/**
 * The GTK fixture as a native Wayland client: a text view holding `text`, nothing selected (GTK
 * offers PRIMARY only for a selection made by input), logging its keys and every change of its
 * text. Resolves once sway shows its window.
 */
export async function startNativeFixture({ text, title = "Fixture" }) {
  const { dir, remove } = scratchDir("parlevo-wayland-fixture-");
  const log = path.join(dir, "keys.log");
  const textFile = path.join(dir, "text.txt");
  writeFileSync(textFile, text);
  writeFileSync(log, "");
  const args = ["--log", log, "--text-file", textFile, "--select", "none", "--title", title, "--log-text"];
  const child = spawn(fixtureBinary, args, {
    env: { ...process.env, GDK_BACKEND: "wayland" },
    stdio: "ignore",
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  await waitFor(() => /^ready wayland$/m.test(readFileSync(log, "utf8")), { what: "the fixture to show its window" });
  const window = await waitForWindow({ pid: child.pid, title }, `of the fixture "${title}"`);
  return {
    pid: child.pid,
    window,
    /** Its window now: sway moves windows as others come and go. */
    current: () => waitForWindow({ pid: child.pid, title }, `of the fixture "${title}"`),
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
