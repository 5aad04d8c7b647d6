// Launches the real Parlevo binary for end-to-end tests. With WebDriver (the
// end-to-end build, through WebKitWebDriver) tests can read and drive the DOM;
// without it the binary runs exactly as a user starts it.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, readlinkSync } from "node:fs";
import { createServer } from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

import { processAlive, sh, sleep, waitFor } from "./desktop.mjs";
import { scratchDir } from "./scratch.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const buildDir = process.env.PARLEVO_BUILD_DIR ?? path.join(root, "build");
export const shippedBinary = path.join(buildDir, "parlevo");
export const e2eBinary = path.join(buildDir, "parlevo-e2e");
export const artifactsDir = path.join(root, "test-artifacts");

/**
 * A fresh home for the app's data (localStorage lives under it). Tests start
 * the app on one profile several times, so it lasts until the test process exits.
 */
export function newProfile() {
  const { dir } = scratchDir("parlevo-profile-");
  const profile = {
    dir,
    env: {
      XDG_DATA_HOME: path.join(dir, "data"),
      XDG_CACHE_HOME: path.join(dir, "cache"),
      XDG_CONFIG_HOME: path.join(dir, "config"),
    },
  };
  for (const value of Object.values(profile.env)) mkdirSync(value, { recursive: true });
  return profile;
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Processes of `binary` started with this profile (the driver detaches its browser). */
function processesOf(binary, profile) {
  const marker = `XDG_DATA_HOME=${profile.env.XDG_DATA_HOME}`;
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      if (readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(marker)) found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

/** The application id, the name a running Parlevo holds on the session bus. */
export const APP_ID = JSON.parse(readFileSync(path.join(root, "package.json"), "utf8")).parlevo.appId;

/** Whether some Parlevo holds the application's name on the session bus. */
export async function instanceRunning() {
  const answer = await sh("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", APP_ID]);
  return answer.includes("true");
}

/** Stops an app and waits until the bus has let go of its name, so the next start is an instance of its own. */
async function stopApp(pid) {
  await stopProcess(pid);
  await waitFor(async () => !(await instanceRunning()), { what: "the application's bus name to be free" });
}

async function stopProcess(pid) {
  if (!pid || !processAlive(pid)) return;
  process.kill(pid, "SIGTERM");
  try {
    await waitFor(() => !processAlive(pid), { timeout: 5000, what: `process ${pid} to end` });
  } catch {
    process.kill(pid, "SIGKILL");
  }
}

const MAIN_VIEW_DRAWN = `
  const root = document.getElementById("root");
  return document.readyState !== "loading" && root !== null && root.childElementCount > 0
    && root.querySelector(":scope > .first-frame") === null;
`;

/**
 * Starts the end-to-end build under WebKitWebDriver, with the command line `args`. Returns the
 * selenium driver (its first window is the main window), the app's pid and stop().
 */
export async function launchWithDriver({
  profile = newProfile(),
  env = {},
  binary = e2eBinary,
  args = [],
  sessionTimeout = 60000,
} = {}) {
  // The driven process must be the instance, not a start that hands its request on.
  await waitFor(async () => !(await instanceRunning()), { what: "no Parlevo to be running" });
  // A command of the same binary and profile may be running already: it is not the app.
  const running = new Set(processesOf(binary, profile));
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, ...profile.env, ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let driverLog = "";
  driverProcess.stderr.on("data", (chunk) => (driverLog += chunk));
  const capabilities = new Capabilities();
  capabilities.set("webkitgtk:browserOptions", { binary, args });
  let driver;
  try {
    await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok, { what: "WebKitWebDriver" });
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    let timer;
    const created = WebDriver.createSession(executor, capabilities);
    driver = await Promise.race([
      created.getSession().then(() => created),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no automation session within ${sessionTimeout} ms`)), sessionTimeout);
      }),
    ]).finally(() => clearTimeout(timer));
  } catch (error) {
    for (const pid of processesOf(binary, profile).filter((each) => !running.has(each))) await stopProcess(pid);
    await stopProcess(driverProcess.pid);
    throw new Error(`${error.message}\n${driverLog}`);
  }
  const [appPid] = await waitFor(() => {
    const pids = processesOf(binary, profile).filter((pid) => !running.has(pid));
    return pids.length ? pids : null;
  }, { what: "the app's process" });
  // Until its script has drawn the page, the main window shows a frame drawn at build time whose
  // elements that first render replaces: a reference taken from it would go stale.
  try {
    await waitFor(() => driver.executeScript(MAIN_VIEW_DRAWN), { what: "the main view drawn by its script" });
  } catch (error) {
    await stopProcess(appPid);
    await stopProcess(driverProcess.pid);
    throw error;
  }
  return {
    driver,
    profile,
    appPid,
    /** Runs `body(done)` in the page and resolves with what it passes to done. */
    async callPage(body, ...args) {
      return driver.executeAsyncScript(body, ...args);
    },
    /** What the app holds of each of its shortcuts, as capture.listen answers the main window's page. */
    async shortcutStates() {
      const answer = await driver.executeAsyncScript(HOST_CALL, "op", "capture.listen", {});
      if (!answer.ok) throw new Error(`capture.listen: ${answer.error}`);
      return answer.value;
    },
    /** Whether the app holds this system-wide shortcut, spelt as the settings spell it; asked from the main window. */
    async isRegistered(shortcut) {
      const { capture, showAssistant, actions } = await this.shortcutStates();
      return [capture, showAssistant, ...Object.values(actions)].some((held) => held.shortcut === shortcut && held.state === "bound");
    },
    /** Waits until the app holds the capture shortcut. */
    async captureShortcutReady() {
      await waitFor(() => this.isRegistered("CommandOrControl+Shift+G"), { what: "the capture shortcut to be registered" });
    },
    async stop() {
      await stopApp(appPid);
      await stopProcess(driverProcess.pid);
    },
  };
}

/**
 * Starts a binary as a user does; stop() ends it if it is still running. `alongside`: a start while
 * another Parlevo runs, which hands its request to that one and ends.
 */
export async function launchPlain({
  profile = newProfile(),
  env = {},
  binary = shippedBinary,
  args = [],
  alongside = false,
} = {}) {
  // A start meant to be the instance waits for the last one to be gone.
  if (!alongside) await waitFor(async () => !(await instanceRunning()), { what: "no Parlevo to be running" });
  const child = spawn(binary, args, {
    env: { ...process.env, ...profile.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return {
    child,
    profile,
    exited,
    output: () => output,
    async stop() {
      if (processAlive(child.pid) && !alongside) await stopApp(child.pid);
      else await stopProcess(child.pid);
      await sleep(0);
    },
  };
}

/**
 * Page-side function text: sends one request body to the host the way the view's client does,
 * resolving the answer's text or rejecting with the host's message.
 */
export const POST_TO_HOST = `(body, init = { method: "POST", body }) =>
  fetch("/__host", init).then(async (r) => {
    const text = await r.text();
    if (r.status !== 200) throw new Error(text);
    return text;
  })`;

/** A host call from the page: resolves {ok, value} or {ok:false, error}. */
export const HOST_CALL = `
  const [kind, name, args, done] = arguments;
  (${POST_TO_HOST})(JSON.stringify({ kind, name, args }))
    .then((text) => done({ ok: true, value: JSON.parse(text) }), (e) => done({ ok: false, error: e.message }));
`;
