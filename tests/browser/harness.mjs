// Shared setup of the browser tests: the built view served over loopback, and
// Debian's Chromium with a fake native host injected before any page script.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";

import { chromium } from "playwright-core";
import { build } from "vite";

import { isStill } from "../e2e/lib/motion.mjs";

export const ROOT = resolve(fileURLToPath(new URL("../..", import.meta.url)));
export const SCREENSHOTS = join(ROOT, "test-artifacts", "screenshots");

const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
};

/**
 * A donation account as a release would configure it (none ships, and the About
 * dialog then has no support panel), so the tests can draw its code. No bank
 * has this BIN, so the code can send nothing anywhere.
 */
const DONATION = { bankBin: "000000", bankName: "Test Bank", accountNumber: "0123456789" };

function configuredDonation() {
  return {
    name: "parlevo-test-donation",
    enforce: "pre",
    transform(code, id) {
      if (!id.endsWith("/app/features/about/config.ts")) return null;
      const configured = code.replace(/(export const donation: DonationAccount = )\{[^}]*\}/, `$1${JSON.stringify(DONATION)}`);
      if (configured === code) throw new Error("no donation account to configure in app/features/about/config.ts");
      return configured;
    },
  };
}

/**
 * Builds the view into a private directory, so a concurrent build of dist/ is
 * never read half-written and test files can build side by side.
 */
export async function buildView() {
  const outDir = mkdtempSync(join(tmpdir(), "parlevo-view-"));
  await build({ root: ROOT, logLevel: "error", plugins: [configuredDonation()], build: { outDir, emptyOutDir: true } });
  return { dir: outDir, remove: () => rmSync(outDir, { recursive: true, force: true }) };
}

/** Serves `dir` on 127.0.0.1; unknown paths get the page, as the host's scheme handler does. */
export async function serve(dir) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://localhost").pathname);
    let file = normalize(join(dir, path));
    if (!file.startsWith(dir) || !isFile(file)) file = join(dir, "index.html");
    response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((done) => server.close(done)) };
}

function isFile(path) {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "parlevo-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    args: CHROMIUM_ARGS,
    headless: true,
    viewport: { width: 1200, height: 800 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Runs in the page before its scripts: answers the host's operations the way
 * the native host does (JSON text, or a rejection with the message), from the
 * settings and the key state it was given.
 */
function fakeHost(config) {
  history.replaceState(null, "", `?window=${encodeURIComponent(config.label)}`);
  if (!sessionStorage.getItem("parlevo-test-seeded")) {
    sessionStorage.setItem("parlevo-test-seeded", "1");
    localStorage.clear();
    for (const [key, value] of Object.entries(config.storage)) localStorage.setItem(key, value);
  }
  window.__hostCalls = [];
  window.__clipboard = "";
  const defaults = {
    provider: "openai",
    modelName: "",
    models: { openai: "", gemini: "", compatible: "" },
    customOptions: [],
    compatible: { baseUrl: "", inputPrice: null, outputPrice: null },
    streamAnswers: false,
    pasteInPlace: false,
    actionShortcuts: {},
  };
  const keyState = (stored) => ({ stored, lastFour: "", storage: "keyring", problem: null });
  const state = {
    settings: { ...defaults, ...config.settings },
    keys: { openai: keyState(!!config.apiKey), gemini: keyState(!!config.apiKey), compatible: keyState(false) },
  };
  let ledger = { totalCost: 0, totalTokens: 0, requestCount: 0, history: [], unpricedCount: 0, days: [] };
  const today = () => {
    const now = new Date();
    return [now.getFullYear(), now.getMonth() + 1, now.getDate()].map((part) => String(part).padStart(2, "0")).join("-");
  };
  const push = (type, payload) => setTimeout(() => window.__parlevoHostEvent?.({ type, payload }), 0);
  const answers = {
    "settings.get": () => state,
    "settings.update": ({ changes }) => {
      Object.assign(state.settings, changes);
      push("settings.changed", state);
      return state;
    },
    "ledger.get": () => ledger,
    "capture.take": () => (config.captured === undefined ? null : { text: config.captured, actionId: null }),
    "records.import": () => ({
      settings: { outcome: "nothingToImport", message: "", clear: false },
      ledger: { outcome: "nothingToImport", message: "", clear: false },
    }),
    enhance: async ({ requestId }) => {
      const { text, usage, error, streamed } = config.answer;
      if (streamed) {
        // The answer so far, piece by piece; the request ends when the test calls __finishAnswer().
        for (const soFar of streamed) push("enhance.progress", { requestId, text: soFar });
        await new Promise((finish) => (window.__finishAnswer = finish));
      }
      if (error) throw new Error(error);
      const entry = { ...usage, timestamp: Date.now(), provider: state.settings.provider, model: "gpt-5-nano" };
      ledger = {
        totalCost: ledger.totalCost + (entry.cost ?? 0),
        totalTokens: ledger.totalTokens + entry.totalTokens,
        requestCount: ledger.requestCount + 1,
        history: [entry, ...ledger.history],
        unpricedCount: ledger.unpricedCount,
        days: [
          ...ledger.days,
          {
            day: today(),
            provider: entry.provider,
            model: entry.model,
            requests: 1,
            promptTokens: entry.promptTokens,
            completionTokens: entry.completionTokens,
            totalTokens: entry.totalTokens,
            cost: entry.cost ?? 0,
            unpriced: entry.cost === null ? 1 : 0,
          },
        ],
      };
      push("ledger.changed", ledger);
      return { text, usage: entry };
    },
    "shortcut.isRegistered": () => false,
    "shortcut.register": () => null,
    "shortcut.unregister": () => null,
    "clipboard.writeText": ({ text }) => {
      window.__clipboard = text;
      return null;
    },
    "clipboard.readText": () => window.__clipboard,
    "app.name": () => "Parlevo",
    "app.version": () => "1.0.2",
    "app.listen": () => null,
    "window.list": () => [config.label],
    "window.close": () => null,
    "window.prepare": () => null,
  };
  const pageFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    if (String(input) !== "/__host") return pageFetch(input, init);
    const call = JSON.parse(init.body);
    window.__hostCalls.push(call);
    const answer = answers[call.name];
    if (!answer) return new Response(`Operation ${call.name} is not available`, { status: 422 });
    try {
      return new Response(JSON.stringify((await answer(call.args)) ?? null), { status: 200 });
    } catch (failure) {
      return new Response(failure.message, { status: 422 });
    }
  };
}

/** The host's answer to an enhance request: the text, and the usage it recorded (gpt-5-nano's price). */
export function providerAnswer(text, usage = { promptTokens: 1200, completionTokens: 300, totalTokens: 1500, cost: 0.00018 }) {
  return { text, usage };
}

/** The host refusing an enhance request with the sentence the user sees. */
export function providerFailure(error) {
  return { error };
}

/**
 * An answer that streams in: the host reports each text of `soFar` as what there is so far,
 * then holds the request open until the page's __finishAnswer() is called.
 */
export function streamedAnswer(soFar, text) {
  return { ...providerAnswer(text), streamed: soFar };
}

/** Each window has a page of its own. */
const PAGES = { main: "index.html", floating: "floating.html" };

/** A fresh page of the view in the given window and appearance. */
export async function openView(context, url, options = {}) {
  const {
    label = "main",
    colorScheme = "light",
    viewport = { width: 1200, height: 800 },
    storage = {},
    settings = {},
    captured,
    apiKey = "sk-test",
    answer = providerAnswer("Thank you for the update."),
  } = options;
  const page = await context.newPage();
  const problems = [];
  const requested = [];
  page.on("pageerror", (error) => problems.push(`pageerror: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") problems.push(`${message.type()}: ${message.text()}`);
  });
  page.on("request", (request) => {
    if (!request.url().startsWith(url)) problems.push(`network: ${request.url()}`);
    else requested.push(new URL(request.url()).pathname);
  });
  await page.setViewportSize(viewport);
  await page.emulateMedia({ colorScheme });
  await page.addInitScript(fakeHost, { label, storage, settings, captured, apiKey, answer });
  await page.goto(new URL(PAGES[label], url).href);
  // The main page's first frame is drawn at build time and inert; the tests work on what replaces it.
  await page.locator(".first-frame").waitFor({ state: "detached" });
  return { page, problems, requested };
}

/** Resolves once nothing in the page is still in motion (see isStill). */
export async function motionSettled(page) {
  await page.waitForFunction(isStill);
}

/** The computed value of `property` for the first element matching `selector`. */
export function style(page, selector, property) {
  return page.locator(selector).first().evaluate((element, name) => getComputedStyle(element).getPropertyValue(name), property);
}

/**
 * For one test file: builds the view, serves it on loopback and starts Chromium
 * before its tests, and stops all three after them. `open` opens a page of it.
 */
export function useServedView() {
  let view;
  let server;
  let browser;
  before(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    view = await buildView();
    server = await serve(view.dir);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    view?.remove();
  });
  return { open: (options) => openView(browser.context, server.url, options) };
}
