/**
 * Hostile streams: with a provider whose streamed answer is broken or hostile,
 * does Cancel answer at once, and does the main window's web process stay
 * small? Run by hand; not a test.
 *
 *     tests/session.sh node bench/hostile_stream.mjs [--rounds 5] [--kinds content,tiny,line]
 *         [--cancel-after-ms 2000] [--press-at 0.5] [--rate 0] [--after-ms 3000] [--sample-ms 100]
 *
 * Needs the end-to-end build (parlevo-e2e in $PARLEVO_BUILD_DIR, else build/),
 * WebKitWebDriver and the npm packages the end-to-end tests use. Numbers swing
 * with whatever else the machine is doing: the load average is written beside them.
 *
 * What it does, inside tests/session.sh (Xvfb + openbox + D-Bus + keyring):
 *   * starts the fake provider of the end-to-end tests (tests/e2e/lib) on
 *     127.0.0.1, answering with one of three OpenAI chat-completions streams:
 *       content  200 MB of ordinary word-sized content deltas, as fast as the socket takes;
 *       tiny     endless events of one character each;
 *       line     one single event of 50 MB (one `data:` line), then the end;
 *     with --rate R (MiB/s) written at that pace instead, so that a stream
 *     lasts until Cancel before the host's bound ends it;
 *   * for each stream, ROUNDS rounds, each in a freshly started app on one
 *     profile (the key and "Stream answers" set through Settings on the
 *     first): types a text, presses "Longer", and presses Cancel through
 *     WebDriver CANCEL_AFTER ms after the request reached the provider or,
 *     sooner, once the provider has sent PRESS_AT of what the host's own bound
 *     on a stream lets through (16 MiB of body, 4 MiB of one line): at full
 *     speed the host ends each of these streams by itself within about a
 *     second, and a Cancel after that has nothing left to stop;
 *   * Cancel is timed in the page, on the page's clock, from the click event
 *     reaching the page to (1) the view showing the request stopped (no
 *     partial answer and no Cancel button left), (2) the frame after it, and
 *     (3) the page having the answer to enhance.cancel; also from the driver
 *     sending the click (the delay before the page sees it), and to the
 *     provider seeing the host hang up;
 *   * a stream the host ends by itself before Cancel (its bounds on an
 *     answer), or before the page sent enhance.cancel, is reported as such,
 *     with the time and the sentence shown, and left out of the Cancel figures;
 *   * memory: PSS (and anonymous memory) from /proc/PID/smaps_rollup of the
 *     host and of each WebKitWebProcess below it, every SAMPLE ms: before the
 *     request, the peak from the request until AFTER ms past the cancel, and
 *     at that end; the web process reported is the one that grew most (the
 *     main window's);
 *   * where the time goes: CPU time of the host and that web process, and
 *     from /proc/PID/task/PID/schedstat how long each main thread ran and how
 *     long it waited for a CPU, while streaming and from the press until the
 *     view stopped; in the page, the enhance.progress events and the text they
 *     carried, and the event loop's longest stall (a 10 ms timer's lateness);
 *   * prints each round, the median and max per stream, and writes them with
 *     the load average to bench/results/hostile-stream-<time>.txt.
 * Targets: Cancel within 100 ms; the web process grows by less than 50 MiB.
 * Run it as is (the streams at full speed) and with --rate 4 (a stream still
 * pouring in when Cancel is pressed after 2 s).
 */
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { By } from "selenium-webdriver";

import { launchWithDriver, newProfile } from "../tests/e2e/lib/app.mjs";
import { sleep, waitFor } from "../tests/e2e/lib/desktop.mjs";
import { endlessAnswer, startFakeProvider } from "../tests/e2e/lib/fakeProvider.mjs";
import { accountOf, clearKeys } from "../tests/e2e/lib/keyring.mjs";
import { button, click, closeDialog, find, openSettings, retype, switchOn, waitForText } from "../tests/e2e/lib/view.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const RESULTS = path.join(REPO, "bench", "results");
const MIB = 1024 * 1024;
const KEY = "sk-bench-hostile-5e1d";
const TEXT = "Their going to the meeting tomorow, but they has not read the report yet.";
const ACTION = "Longer";
const TEXT_BOX = By.css('textarea[aria-label="Text to enhance"]');
const CANCEL_TARGET_MS = 100;
const GROWTH_TARGET_MIB = 50;

const { values: options } = parseArgs({
  options: {
    rounds: { type: "string", default: "5" },
    kinds: { type: "string", default: "content,tiny,line" },
    "cancel-after-ms": { type: "string", default: "2000" },
    "press-at": { type: "string", default: "0.5" },
    rate: { type: "string", default: "0" },
    "after-ms": { type: "string", default: "3000" },
    "sample-ms": { type: "string", default: "100" },
  },
});
const ROUNDS = Number(options.rounds);
const CANCEL_AFTER = Number(options["cancel-after-ms"]);
const PRESS_AT = Number(options["press-at"]);
const RATE = Number(options.rate);
const AFTER = Number(options["after-ms"]);
const SAMPLE = Number(options["sample-ms"]);

// --- the streams ---------------------------------------------------------------------

/** One OpenAI stream chunk as a server-sent event, as the provider writes it. */
const chunkEvent = (content) =>
  `data: ${JSON.stringify({
    id: "chatcmpl-bench",
    object: "chat.completion.chunk",
    created: 1765900000,
    model: "gpt-4o-mini",
    choices: [{ index: 0, delta: { content }, finish_reason: null }],
  })}\n\n`;
const finishEvents =
  `data: ${JSON.stringify({ id: "chatcmpl-bench", object: "chat.completion.chunk", choices: [{ index: 0, delta: {}, finish_reason: "stop" }] })}\n\n` +
  "data: [DONE]\n\n";

const WORDS = "the report was read by everyone before the meeting and nobody had any questions about it".split(" ");

/** 200 MB of word-sized deltas, the way a model writes, then its end. */
function* contentStream() {
  const batch = WORDS.map((word) => chunkEvent(`${word} `)).join("").repeat(16);
  for (let written = 0; written < 200e6; written += batch.length) yield batch;
  yield finishEvents;
}

/** One event of 50 MB on a single line, then the end. */
function* oneLineStream() {
  const piece = "a".repeat(1 << 16);
  const head = chunkEvent("\0").split("\\u0000");
  yield head[0];
  for (let written = 0; written < 50e6; written += piece.length) yield piece;
  yield head[1];
  yield finishEvents;
}

// Where the host ends a stream by itself (kStreamLimits in src/services/provider_http.cpp).
const HOST_BODY_BOUND = 16 * MIB;
const HOST_LINE_BOUND = 4 * MIB;

// `shows`: the view shows the answer growing; `hostBound`: the bytes after which the host ends it.
const STREAMS = {
  content: { what: "200 MB of ordinary content deltas", body: contentStream, shows: true, hostBound: HOST_BODY_BOUND },
  tiny: { what: "endless one-character events", body: () => endlessAnswer("tiny").body, shows: true, hostBound: HOST_BODY_BOUND },
  line: { what: "one 50 MB event on one line", body: oneLineStream, shows: false, hostBound: HOST_LINE_BOUND },
};

/**
 * The answer for the fake provider, counting the bytes it writes into `round`: as fast as the
 * socket takes them, or with RATE at that many MiB a second.
 */
function hostileAnswer(kind, round) {
  function* counted() {
    for (const piece of STREAMS[kind].body()) {
      round.bytesSent += piece.length;
      yield piece;
    }
  }
  if (!RATE) return { status: 200, body: counted() };
  // A paced answer goes out as events, each written as "data: " + event: every piece but the
  // line's middle begins with that already, and in the line's middle it is more of the line.
  const start = Date.now();
  const events = {
    *entries() {
      let index = 0;
      for (const piece of counted()) yield [index++, piece.startsWith("data: ") ? piece.slice(6) : piece];
    },
  };
  const pace = () => sleep(start + (round.bytesSent / (RATE * MIB)) * 1000 - Date.now());
  return { status: 200, events, lineEnd: "", pace };
}

// --- memory ------------------------------------------------------------------------

function processTable() {
  const table = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      table.set(Number(entry), { ppid, name });
    } catch {
      // gone meanwhile
    }
  }
  return table;
}

/** The WebKitWebProcess pids below `root` (comm is cut to 15 characters). */
function webProcessesOf(root) {
  const table = processTable();
  const found = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.pop();
    for (const [child, { ppid, name }] of table) {
      if (ppid !== pid) continue;
      queue.push(child);
      if (name.startsWith("WebKitWebProces")) found.push(child);
    }
  }
  return found;
}

/** PSS and anonymous memory (heaps, the JS engine's) of one process in KiB, or null once it is gone. */
function memoryKib(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))?.[1]);
    return { pss: field("Pss"), anon: field("Anonymous") };
  } catch {
    return null;
  }
}

/** CPU time in clock ticks (100 a second) of a process and of its main thread. */
function cpuTicks(pid) {
  const ticks = (file) => {
    try {
      const stat = readFileSync(file, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      return Number(fields[11]) + Number(fields[12]); // utime + stime
    } catch {
      return null;
    }
  };
  // The main thread's nanoseconds on a CPU and waiting in a run queue for one.
  let ran = null;
  let waited = null;
  try {
    [ran, waited] = readFileSync(`/proc/${pid}/task/${pid}/schedstat`, "utf8").split(" ").map(Number);
  } catch {
    // gone, or no scheduler statistics
  }
  return { all: ticks(`/proc/${pid}/stat`), main: ticks(`/proc/${pid}/task/${pid}/stat`), ran, waited };
}

/** The CPU time of the host and of each of its web processes, at one moment. */
function cpuSnapshot(hostPid) {
  const web = new Map(webProcessesOf(hostPid).map((pid) => [pid, cpuTicks(pid)]));
  return { at: Date.now(), host: cpuTicks(hostPid), web };
}

/** Per cent of one core between two snapshots: the host's main thread and all of it, the busiest web process's. */
function cpuBetween(from, to) {
  const seconds = (to.at - from.at) / 1000;
  const share = (a, b) => (a == null || b == null || seconds <= 0 ? null : (b - a) / seconds); // ticks/s = % of a core
  let busiest = null;
  for (const [pid, end] of to.web) {
    const start = from.web.get(pid);
    if (!start) continue;
    const main = share(start.main, end.main);
    if (busiest === null || main > busiest.main) {
      busiest = { pid, main, all: share(start.all, end.all), ranMs: (end.ran - start.ran) / 1e6, waitedMs: (end.waited - start.waited) / 1e6 };
    }
  }
  return {
    ms: to.at - from.at,
    hostRanMs: (to.host.ran - from.host.ran) / 1e6,
    hostWaitedMs: (to.host.waited - from.host.waited) / 1e6,
    hostMain: share(from.host.main, to.host.main),
    hostAll: share(from.host.all, to.host.all),
    web: busiest,
  };
}

/** Samples the host's and each web process's PSS every SAMPLE ms until stop(). */
function startSampler(hostPid) {
  const samples = []; // { at, host, web: Map pid -> KiB }
  let webPids = webProcessesOf(hostPid);
  let lastScan = Date.now();
  const take = () => {
    if (Date.now() - lastScan > 1000) {
      webPids = webProcessesOf(hostPid);
      lastScan = Date.now();
    }
    const web = new Map();
    for (const pid of webPids) {
      const kib = memoryKib(pid);
      if (kib !== null) web.set(pid, kib);
    }
    samples.push({ at: Date.now(), host: memoryKib(hostPid), web });
  };
  take();
  const timer = setInterval(take, SAMPLE);
  return {
    samples,
    take,
    stop: () => clearInterval(timer),
  };
}

// --- the page ----------------------------------------------------------------------

/**
 * Watches the page: the progress events, the event loop's stalls, the click on Cancel, the
 * view showing the request stopped, and the host's answers to enhance and enhance.cancel.
 * Times are epoch milliseconds on the page's clock.
 */
const INSTRUMENT_PAGE = `
  if (window.__bench) return;
  const now = () => performance.timeOrigin + performance.now();
  const b = window.__bench = { events: 0, eventChars: 0, lastEventChars: 0, firstEventAt: null, lastEventAt: null,
    hookMs: 0, maxHookMs: 0, maxStallMs: 0, stallSince: null,
    clickAt: null, eventsAfterClick: 0, shownAt: null, frameAt: null, cancelSentAt: null, cancelAnsweredAt: null, cancelAnswer: null,
    enhanceAnsweredAt: null, enhanceAnswer: null };

  const hook = "__parlevoHostEvent";
  const deliver = window[hook];
  window[hook] = (event) => {
    const start = performance.now();
    deliver(event);
    const spent = performance.now() - start;
    if (event?.type !== "enhance.progress") return;
    const chars = event.payload?.text?.length ?? 0;
    b.events += 1;
    b.eventChars += chars;
    b.lastEventChars = chars;
    b.firstEventAt ??= now();
    b.lastEventAt = now();
    if (b.clickAt !== null) b.eventsAfterClick += 1;
    b.hookMs += spent;
    b.maxHookMs = Math.max(b.maxHookMs, spent);
  };

  let tick = performance.now();
  setInterval(() => {
    const at = performance.now();
    if (b.stallSince !== null && b.enhanceAnsweredAt === null) b.maxStallMs = Math.max(b.maxStallMs, at - tick - 10);
    tick = at;
  }, 10);

  const plainFetch = window.fetch;
  window.fetch = function (input, init) {
    const body = typeof init?.body === "string" ? init.body : "";
    const answered = plainFetch.call(this, input, init);
    const note = (prefix) => answered.then((response) => response.clone().text()).then((text) => {
      b[prefix + "AnsweredAt"] = now();
      b[prefix + "Answer"] = text.slice(0, 300);
    }, () => undefined);
    if (body.startsWith('{"name":"enhance.cancel"')) {
      b.cancelSentAt = now();
      note("cancel");
    } else if (body.startsWith('{"name":"enhance"')) {
      b.stallSince = now();
      note("enhance");
    }
    return answered;
  };

  const cancelShown = () => [...document.querySelectorAll("button")]
    .some((button) => button.textContent.trim() === "Cancel" && button.offsetParent !== null);
  const stopped = () => document.querySelector("[data-testid=partial-result]") === null && !cancelShown();
  document.addEventListener("click", (event) => {
    const target = event.target instanceof Element ? event.target.closest("button") : null;
    if (b.clickAt !== null || target?.textContent.trim() !== "Cancel") return;
    b.clickAt = now();
    const seen = () => {
      if (b.shownAt !== null || !stopped()) return;
      b.shownAt = now();
      observer.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => (b.frameAt = now())));
    };
    const observer = new MutationObserver(seen);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    queueMicrotask(seen);
  }, true);
`;

const pageState = (driver) => driver.executeScript("return window.__bench");

/** The failure the view shows, if any. */
const shownFailure = (driver) =>
  driver.executeScript('return document.querySelector(".ant-alert-error .ant-alert-description")?.textContent ?? null');

/**
 * The Cancel button on screen, found in one round trip (the driver's look-ups wait on a busy
 * page); null when there is none, or it went while the driver took hold of it.
 */
const displayedCancel = (driver) =>
  driver
    .executeScript(`return [...document.querySelectorAll("button")]
      .find((button) => button.textContent.trim() === "Cancel" && button.offsetParent !== null && !button.disabled) ?? null`)
    .catch(() => null);

// --- one round ---------------------------------------------------------------------

async function configure(app) {
  const keyField = await openSettings(app.driver);
  await keyField.sendKeys(KEY);
  await waitForText(app.driver, "✓ Saved");
  await switchOn(app, "Stream answers", "streamAnswers");
  await closeDialog(app.driver);
  await waitFor(
    () => app.driver.executeScript('return [...document.querySelectorAll(".ant-modal-wrap")].every((wrap) => wrap.style.display === "none")'),
    { what: "the settings dialog closed" },
  );
}

async function runRound({ kind, provider, profile, first }) {
  const round = { kind, bytesSent: 0 };
  const app = await launchWithDriver({ profile, env: provider.env() });
  let sampler;
  try {
    const { driver } = app;
    if (first) await configure(app);
    await retype(driver, await find(driver, TEXT_BOX), TEXT);
    await driver.executeScript(INSTRUMENT_PAGE);
    // The page as it idles after start-up and typing.
    await sleep(1000);

    sampler = startSampler(app.appPid);
    await sleep(3 * SAMPLE);
    const baseline = sampler.samples.length;

    let requestAt = null;
    let hungUpAt = null;
    const cpu = {};
    provider.respondWith((request) => {
      requestAt = Date.now();
      cpu.request = cpuSnapshot(app.appPid);
      let abandoned;
      Object.defineProperty(request, "abandoned", {
        get: () => abandoned,
        set: (value) => {
          abandoned = value;
          if (hungUpAt !== null) return;
          hungUpAt = Date.now();
          cpu.hungUp = cpuSnapshot(app.appPid);
        },
      });
      return hostileAnswer(kind, round);
    });
    await click(driver, button(ACTION));
    // Found before it is pressed, since the driver's look-ups wait on a busy page and the press
    // is what is timed: the Cancel beside the answer once one shows, else the one beneath
    // "Enhancing your text…" (a stream that never shows any text).
    if (STREAMS[kind].shows) {
      await waitFor(async () => (await pageState(driver)).events > 0 || hungUpAt !== null, {
        interval: 20,
        timeout: CANCEL_AFTER,
        what: "the answer shown",
      }).catch(() => undefined);
    }
    const cancel = await waitFor(async () => (await displayedCancel(driver)) ?? (hungUpAt !== null ? "none" : null), {
      interval: 20,
      timeout: CANCEL_AFTER,
      what: "the Cancel button",
    }).then((found) => (found === "none" ? null : found), () => null);
    await waitFor(() => requestAt !== null, { what: "the request at the provider" });
    round.cancelFoundMs = Date.now() - requestAt;
    const pressAtBytes = PRESS_AT * STREAMS[kind].hostBound;
    await waitFor(() => Date.now() >= requestAt + CANCEL_AFTER || round.bytesSent >= pressAtBytes || hungUpAt !== null, {
      interval: 5,
      timeout: CANCEL_AFTER + 1000,
      what: "the moment to press Cancel",
    });

    if (cancel && hungUpAt === null) {
      cpu.click = cpuSnapshot(app.appPid);
      round.clickSentAt = cpu.click.at;
      round.streamedMs = round.clickSentAt - requestAt;
      round.bytesAtClick = round.bytesSent;
      // The view may draw the button anew between the look-up and the press: press the new one.
      for (let attempt = 0, button = cancel; attempt < 3 && button; attempt += 1) {
        try {
          await button.click();
          round.pressed = true;
          break;
        } catch (error) {
          round.clickError = error.message.split("\n")[0];
          button = await displayedCancel(driver);
          cpu.click = cpuSnapshot(app.appPid);
          round.clickSentAt = cpu.click.at;
          round.streamedMs = round.clickSentAt - requestAt;
          round.bytesAtClick = round.bytesSent;
        }
      }
      round.clickReturnedAt = Date.now();
      if (!round.pressed) await waitFor(() => hungUpAt !== null, { timeout: 60000, what: "the host hanging up" });
      else await waitFor(async () => {
        const page = await pageState(driver);
        // No enhance.cancel by the time the view stopped: the host had ended the request itself.
        const answered = page.cancelSentAt === null ? page.enhanceAnsweredAt !== null : page.cancelAnsweredAt !== null;
        return page.frameAt !== null && answered && hungUpAt !== null;
      }, { timeout: 10000, what: "the cancel shown, answered and the host hanging up" }).catch((error) => {
        round.waitError = error.message;
      });
      cpu.stopped = cpuSnapshot(app.appPid);
      round.failure = await shownFailure(driver);
      await sleep(Math.max(0, round.clickSentAt + AFTER - Date.now()));
    } else {
      // The host ended the stream by itself before Cancel.
      await waitFor(() => hungUpAt !== null, { timeout: 60000, what: "the host hanging up" });
      round.failure = await waitFor(() => shownFailure(driver), { what: "the failure shown" }).catch(() => null);
      await sleep(Math.max(0, hungUpAt + AFTER - Date.now()));
    }
    sampler.take();
    sampler.stop();
    cpu.end = cpuSnapshot(app.appPid);
    round.cpu = {
      streaming: cpuBetween(cpu.request, cpu.click ?? cpu.hungUp),
      cancelling: cpu.click ? cpuBetween(cpu.click, cpu.stopped) : null,
      whole: cpuBetween(cpu.request, cpu.end),
    };
    round.hungUpMs = hungUpAt - requestAt;
    round.page = await pageState(driver);
    round.memory = memoryOf(sampler.samples, baseline);
    round.bytesTotal = round.bytesSent;
  } finally {
    sampler?.stop();
    await app.stop();
  }
  return round;
}

/** Before (median of the first samples), peak and after (the last sample), in KiB. */
function memoryOf(samples, baseline) {
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const before = samples.slice(0, baseline);
  const during = samples.slice(baseline);
  const last = samples.at(-1);
  const pids = new Set(samples.flatMap((sample) => [...sample.web.keys()]));
  const series = (read) => ({
    before: median(before.map(read).filter((v) => v != null)) ?? null,
    peak: Math.max(...during.map(read).filter((v) => v != null)),
    after: read(last) ?? null,
  });
  const web = [...pids].map((pid) => ({
    pid,
    ...series((sample) => sample.web.get(pid)?.pss),
    anon: series((sample) => sample.web.get(pid)?.anon),
  }));
  web.sort((a, b) => b.peak - b.before - (a.peak - a.before));
  return { host: series((sample) => sample.host?.pss), web, samples: samples.length };
}

// --- the report --------------------------------------------------------------------

const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const mib = (kib) => (kib == null ? "-" : (kib / 1024).toFixed(1));
const ms = (value) => (value == null || Number.isNaN(value) ? "-" : value.toFixed(0));
const median = (values) => {
  const sorted = values.filter((v) => v != null && !Number.isNaN(v)).sort((a, b) => a - b);
  if (!sorted.length) return null;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const max = (values) => {
  const kept = values.filter((v) => v != null && !Number.isNaN(v));
  return kept.length ? Math.max(...kept) : null;
};

/** The figures of one round, in milliseconds and KiB. */
function figures(round) {
  const page = round.page ?? {};
  const from = (at) => (at != null && page.clickAt != null ? at - page.clickAt : null);
  const web = round.memory.web[0] ?? {};
  return {
    cancelled: page.cancelSentAt != null,
    clickDelay: page.clickAt != null ? page.clickAt - round.clickSentAt : null,
    shown: from(page.shownAt),
    frame: from(page.frameAt),
    answer: from(page.cancelAnsweredAt),
    fromDriver: page.frameAt != null ? page.frameAt - round.clickSentAt : null,
    hangUp: round.clickSentAt != null ? round.hungUpMs - round.streamedMs : null,
    webBefore: web.before,
    webGrowth: web.peak - web.before,
    webAfterGrowth: web.after - web.before,
    webAnonGrowth: web.anon ? web.anon.peak - web.anon.before : null,
    hostGrowth: round.memory.host.peak - round.memory.host.before,
  };
}

function roundLines(round, index) {
  const f = figures(round);
  const page = round.page ?? {};
  const web = round.memory.web[0] ?? {};
  const host = round.memory.host;
  const lines = [`  round ${index + 1}:`];
  if (round.clickSentAt != null && !f.cancelled) {
    lines.push(`    Cancel pressed after ${ms(round.streamedMs)} ms of streaming (${mib(round.bytesAtClick / 1024)} MiB sent), ` +
      (round.pressed ? "but the host had ended the request first" : `but the press failed (${round.clickError || "no Cancel left to press"})`) + `; the host hung up ${ms(round.hungUpMs)} ms after the request: "${round.failure ?? "(no failure shown)"}"`);
  } else if (round.clickSentAt != null) {
    lines.push(
      `    Cancel found ${ms(round.cancelFoundMs)} ms after the request; pressed after ${ms(round.streamedMs)} ms of streaming (${mib(round.bytesAtClick / 1024)} MiB sent): ` +
        `page saw the click ${ms(f.clickDelay)} ms after the driver sent it; from the click: view stopped ${ms(f.shown)} ms, ` +
        `its frame ${ms(f.frame)} ms, enhance.cancel answered ${ms(f.answer)} ms; host hung up ${ms(f.hangUp)} ms after the driver's click` +
        (round.clickError ? `; click: ${round.clickError}` : "") +
        (round.waitError ? `; ${round.waitError}` : ""),
    );
  } else {
    lines.push(`    ended by the host ${ms(round.hungUpMs)} ms after the request, before Cancel: "${round.failure ?? "(no failure shown)"}"`);
  }
  const pct = (value) => (value == null ? "-" : `${value.toFixed(0)}%`);
  for (const [label, span] of Object.entries(round.cpu ?? {})) {
    if (!span) continue;
    lines.push(`    CPU ${label} (${ms(span.ms)} ms): host main thread ${pct(span.hostMain)} (ran ${ms(span.hostRanMs)} ms, ` +
      `waited for a CPU ${ms(span.hostWaitedMs)} ms), host all ${pct(span.hostAll)}; web process main thread ${pct(span.web?.main)} ` +
      `(ran ${ms(span.web?.ranMs)} ms, waited for a CPU ${ms(span.web?.waitedMs)} ms), all ${pct(span.web?.all)}`);
  }
  lines.push(
    `    sent ${mib(round.bytesTotal / 1024)} MiB; page: ${page.events} progress events, last ${page.lastEventChars} chars, ` +
      `${mib(page.eventChars * 2 / 1024)} MiB of UTF-16 text in all, hook ${ms(page.hookMs)} ms (max ${ms(page.maxHookMs)}), ` +
      `longest event-loop stall ${ms(page.maxStallMs)} ms` +
      (f.cancelled && page.lastEventAt != null ? `; ${page.eventsAfterClick} events still arrived after the click, the last ${ms(page.lastEventAt - page.clickAt)} ms after it` : ""),
    `    PSS MiB: web process ${web.pid} before ${mib(web.before)} peak ${mib(web.peak)} after ${mib(web.after)} ` +
      `(+${mib(f.webGrowth)} at peak, +${mib(f.webAfterGrowth)} after; anonymous before ${mib(web.anon?.before)} peak ${mib(web.anon?.peak)} after ${mib(web.anon?.after)}); host before ${mib(host.before)} peak ${mib(host.peak)} after ${mib(host.after)}`,
  );
  for (const other of round.memory.web.slice(1)) {
    lines.push(`    other web process ${other.pid}: before ${mib(other.before)} peak ${mib(other.peak)} after ${mib(other.after)}`);
  }
  return lines;
}

function summaryLines(kind, rounds, load) {
  const all = rounds.map(figures);
  const cancelled = all.filter((f) => f.cancelled);
  const row = (label, pick, unit, format = ms, target) => {
    const values = (unit === "MiB" ? all : cancelled).map(pick);
    const m = median(values);
    const top = max(values);
    const verdict = target == null || top == null ? "" : top < target ? "  (within target)" : `  (MISSES ${format(target)} ${unit})`;
    return `    ${label.padEnd(44)} median ${format(m).padStart(7)}  max ${format(top).padStart(7)} ${unit}${verdict}`;
  };
  const lines = [`${kind}: ${STREAMS[kind].what}; load average ${load.before} -> ${load.after}`];
  lines.push(`    rounds cancelled by the click: ${cancelled.length} of ${rounds.length}` +
    (cancelled.length < rounds.length ? ` (the host's bound ended the rest first, ${ms(median(
      rounds.filter((_, index) => !all[index].cancelled).map((round) => round.hungUpMs)))} ms after the request, median)` : ""));
  if (cancelled.length) {
    lines.push(
      row("click -> view shows it stopped", (f) => f.shown, "ms", ms, CANCEL_TARGET_MS),
      row("click -> the frame after it", (f) => f.frame, "ms", ms, CANCEL_TARGET_MS),
      row("click -> enhance.cancel answered", (f) => f.answer, "ms", ms, CANCEL_TARGET_MS),
      row("driver sends click -> page sees it", (f) => f.clickDelay, "ms"),
      row("driver sends click -> the frame", (f) => f.fromDriver, "ms"),
      row("driver sends click -> host hangs up", (f) => f.hangUp, "ms"),
    );
  }
  const inMib = (kib) => mib(kib);
  lines.push(
    row("web process PSS before", (f) => f.webBefore, "MiB", inMib),
    row("web process growth, peak - before", (f) => f.webGrowth, "MiB", inMib, GROWTH_TARGET_MIB * 1024),
    row("web process growth, after - before", (f) => f.webAfterGrowth, "MiB", inMib),
    row("web process anonymous growth, peak - before", (f) => f.webAnonGrowth, "MiB", inMib),
    row("host growth, peak - before", (f) => f.hostGrowth, "MiB", inMib),
  );
  return lines;
}

// --- main --------------------------------------------------------------------------

async function main() {
  const kinds = options.kinds.split(",").map((kind) => kind.trim());
  for (const kind of kinds) if (!STREAMS[kind]) throw new Error(`unknown stream "${kind}"; known: ${Object.keys(STREAMS).join(", ")}`);
  const stamp = new Date().toISOString().replace(/[-:]/g, "").replace("T", "-").slice(0, 15);
  const startedAt = new Date().toISOString();
  const uptimeBefore = readFileSync("/proc/loadavg", "utf8").trim();

  const provider = await startFakeProvider();
  clearKeys(accountOf("openai"));
  const profile = newProfile();
  const results = [];
  try {
    let first = true;
    for (const kind of kinds) {
      const load = { before: loadAverage() };
      const rounds = [];
      for (let index = 0; index < ROUNDS; index += 1) {
        const round = await runRound({ kind, provider, profile, first });
        first = false;
        rounds.push(round);
        console.log(`${kind}:`);
        console.log(roundLines(round, index).join("\n"));
      }
      load.after = loadAverage();
      results.push({ kind, rounds, load });
      console.log(summaryLines(kind, rounds, load).join("\n"));
    }
  } finally {
    await provider.stop();
  }

  const report = [
    `Hostile streams: Cancel and memory, ${startedAt}`,
    `commit ${execFileSync("git", ["rev-parse", "--short", "HEAD"], { cwd: REPO, encoding: "utf8" }).trim()}; ` +
      `build ${process.env.PARLEVO_BUILD_DIR ?? path.join(REPO, "build")}; ${ROUNDS} rounds a stream, a fresh app each`,
    `Cancel pressed ${CANCEL_AFTER} ms after the request reached the provider or once ${PRESS_AT} of the host's bound was sent, ` +
      `whichever came first; after = ${AFTER} ms past the click; PSS every ${SAMPLE} ms; ` +
      (RATE ? `the provider writes ${RATE} MiB/s` : "the provider writes as fast as the socket takes"),
    `load average (1, 5, 15 min, runnable/all, last pid) at start: ${uptimeBefore}; at end: ${readFileSync("/proc/loadavg", "utf8").trim()}; 2 cores`,
    `targets: Cancel within ${CANCEL_TARGET_MS} ms; web process growth under ${GROWTH_TARGET_MIB} MiB`,
    "",
    ...results.flatMap(({ kind, rounds, load }) => [...summaryLines(kind, rounds, load), ""]),
    "rounds:",
    ...results.flatMap(({ kind, rounds }) => [`${kind}:`, ...rounds.flatMap(roundLines)]),
    "",
  ].join("\n");
  mkdirSync(RESULTS, { recursive: true });
  const file = path.join(RESULTS, `hostile-stream-${stamp}.txt`);
  writeFileSync(file, report);
  console.log(`\n${report}\nwritten to ${path.relative(REPO, file)}`);
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
