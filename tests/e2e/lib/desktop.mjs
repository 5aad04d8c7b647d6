// OS-level helpers for end-to-end tests: X11 windows, keys and the clipboard,
// through xdotool, xclip and ImageMagick. Run inside tests/session.sh.
import { execFile, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

export async function sh(command, args, options = {}) {
  const { stdout } = await run(command, args, { maxBuffer: 64 * 1024 * 1024, ...options });
  return stdout;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `probe` until it returns a truthy value; generous bound, no timing asserted. */
export async function waitFor(probe, { timeout = 20000, interval = 100, what = "condition" } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`);
}

/**
 * Visible top-level windows whose title matches `title` (a regular expression, anchored at both
 * ends), of one process when `pid` is given.
 */
export async function findWindows(title, pid) {
  const byPid = pid ? ["--pid", String(pid)] : [];
  // A window that goes away during the search makes an X error, and the list may then miss
  // others: such a search tells nothing, so it is asked again.
  for (let attempt = 1; ; attempt++) {
    let stdout = "";
    let stderr = "";
    try {
      // --all: xdotool's default is any one condition, which would list every window of the pid.
      ({ stdout, stderr } = await run("xdotool", ["search", "--all", "--onlyvisible", ...byPid, "--name", `^${title}$`]));
    } catch (failure) {
      // Status 1 and nothing said: no window matches.
      if (failure.code !== 1) throw failure;
      stderr = failure.stderr ?? "";
    }
    if (!stderr.trim()) return stdout.split("\n").filter(Boolean);
    if (attempt === 20) throw new Error(`xdotool search: ${stderr.trim()}`);
  }
}

export async function windowGeometry(id) {
  const out = await sh("xdotool", ["getwindowgeometry", "--shell", id]);
  const values = Object.fromEntries(out.trim().split("\n").map((line) => line.split("=")));
  return { x: +values.X, y: +values.Y, width: +values.WIDTH, height: +values.HEIGHT };
}

/** Gives a window the focus as a user's click would, and waits until it has it. */
export async function activate(id) {
  await sh("xdotool", ["windowactivate", id]).catch(() => {});
  await waitFor(async () => (await activeWindow()) === id, { what: `window ${id} to be active` });
}

export async function activeWindow() {
  return (await sh("xdotool", ["getactivewindow"])).trim();
}

export async function windowPid(id) {
  return +(await sh("xdotool", ["getwindowpid", id])).trim();
}

/** Keys as a user types them: to whatever window has the focus. */
export async function pressKeys(...keys) {
  await sh("xdotool", ["key", "--clearmodifiers", ...keys]);
}

export async function readClipboard(selection = "clipboard", type = undefined) {
  return sh("xclip", ["-selection", selection, "-o", ...(type ? ["-t", type] : [])]);
}

/** Puts text (or bytes of `type`) on a selection; xclip keeps serving it until it is replaced. */
export async function writeClipboard(data, selection = "clipboard", type = undefined) {
  const child = spawn("xclip", ["-selection", selection, "-i", ...(type ? ["-t", type] : [])], {
    stdio: ["pipe", "ignore", "ignore"],
  });
  child.stdin.end(data);
  await new Promise((resolve) => child.on("exit", resolve));
}

export async function screenshot(path, windowId = "root") {
  mkdirSync(dirname(path), { recursive: true });
  await sh("import", ["-window", windowId, path]);
  return path;
}

export function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** The current desktop's work area from the root window's _NET_WORKAREA, in screen pixels. */
export async function workArea() {
  const out = await sh("xprop", ["-root", "-notype", "_NET_WORKAREA"]);
  const [x, y, width, height] = out.split("=")[1].split(",").map(Number);
  return { x, y, width, height };
}

/** A top-level window as it stands on screen: its own area and the frame the window manager drew around it. */
export async function frameGeometry(id) {
  const info = await sh("xwininfo", ["-id", id]);
  const field = (name) => +info.match(new RegExp(`^\\s*${name}:\\s*(-?\\d+)`, "m"))[1];
  const client = { x: field("Absolute upper-left X"), y: field("Absolute upper-left Y"), width: field("Width"), height: field("Height") };
  const extents = (await sh("xprop", ["-id", id, "-notype", "_NET_FRAME_EXTENTS"])).split("=")[1];
  const [left, right, top, bottom] = extents ? extents.split(",").map(Number) : [0, 0, 0, 0];
  return {
    client,
    frame: { x: client.x - left, y: client.y - top, width: client.width + left + right, height: client.height + top + bottom },
  };
}

/** Has the window manager keep `bottom` pixels at the bottom of the screen free for `id`, as a panel does. */
export async function reserveBottomEdge(id, bottom) {
  const screenWidth = +(await sh("xdpyinfo", [])).match(/dimensions:\s+(\d+)x/)[1];
  await sh("xprop", ["-id", id, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL",
    `0,0,0,${bottom},0,0,0,0,0,0,0,${screenWidth - 1}`]);
}
