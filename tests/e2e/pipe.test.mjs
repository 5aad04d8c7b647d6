// Parlevo in a pipe: the real binary run as a command, with and without a running Parlevo,
// against the fake provider, with the session's real keyring and the profile's real files.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { HOST_CALL, e2eBinary, launchWithDriver, newProfile } from "./lib/app.mjs";
import { waitFor } from "./lib/desktop.mjs";
import { providerAnswer, startFakeProvider, streamedAnswer } from "./lib/fakeProvider.mjs";
import { accountOf, clearKeys, storeKey } from "./lib/keyring.mjs";
import { settingsPath, storedLedger } from "./lib/records.mjs";

const KEY = "sk-pipe-test-0123456789";
const ANSWER = "Rewritten by the fake provider.";
const PIRATE = { label: "Pirate Talk", prompt: "Talk like a pirate.", id: "custom_1700000000000" };

function writeSettings(profile, settings) {
  mkdirSync(path.dirname(settingsPath(profile)), { recursive: true });
  writeFileSync(settingsPath(profile), JSON.stringify(settings), { mode: 0o600 });
}

function setUpProfile() {
  const profile = newProfile();
  writeSettings(profile, { provider: "openai", modelName: "gpt-4o-mini", customOptions: [PIRATE] });
  return profile;
}

/** Runs the command with no display at all: resolves {code, stdout, stderr}. */
function command(profile, provider, args, { input = "" } = {}) {
  const env = { ...process.env, ...profile.env, ...provider.env() };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(e2eBinary, args, { env, stdio: ["pipe", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  child.stderr.on("data", (chunk) => (stderr += chunk));
  child.stdin.on("error", () => {}); // a command that refused its arguments reads nothing
  child.stdin.end(input);
  return new Promise((resolve) => child.on("close", (code) => resolve({ code, stdout, stderr })));
}

/** The user content of a chat-completion request: the prompt, an empty line, the text. */
const userContent = (request) => JSON.parse(request.body).messages[1].content;

describe("parlevo as a command", () => {
  let provider;
  before(async () => {
    provider = await startFakeProvider();
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), KEY);
  });
  after(async () => {
    clearKeys(accountOf("openai"));
    await provider?.stop();
  });

  it("rewrites standard input or --text with an action by name or id, or an instruction, and records each", async () => {
    const profile = setUpProfile();
    provider.respondWith((request) => providerAnswer(request, ANSWER));
    const longText = "A long line of text to rewrite. ".repeat(8000);
    const cases = [
      { args: ["--run", "formal"], input: "hey, send it over", prompt: "Make formal and professional." },
      { args: ["--run", "FIX GRAMMAR"], input: "he go home\n", prompt: "Fix grammar and spelling." },
      { args: ["--run", "makePolite", "--text", "give it"], input: "", prompt: "Make polite.", text: "give it" },
      { args: ["--run", "pirate talk"], input: "hello friend", prompt: PIRATE.prompt },
      { args: ["--instruction", "Turn it into a haiku"], input: "the sea is calm", prompt: "Turn it into a haiku" },
      { args: ["--run", "shorten"], input: longText, prompt: "Shorten, keep key points." },
    ];
    for (const [index, { args, input, prompt, text = input }] of cases.entries()) {
      const before = provider.requests.length;
      const ran = await command(profile, provider, args, { input });
      assert.deepEqual(ran, { code: 0, stdout: ANSWER, stderr: "" }, args.join(" "));
      assert.equal(provider.requests.length, before + 1);
      const request = provider.requests.at(-1);
      assert.equal(request.headers.authorization, `Bearer ${KEY}`);
      assert.equal(userContent(request), `${prompt}\n\n${text}`, args.join(" "));
      assert.equal(storedLedger(profile).requestCount, index + 1);
    }
  });

  it("writes a streamed answer as it arrives and nothing else", async () => {
    const profile = setUpProfile();
    provider.respondWith((request) => streamedAnswer(request, ["The answer ", "comes in ", "three pieces."]));
    const ran = await command(profile, provider, ["--run", "natural", "--stream"], { input: "some text" });
    assert.deepEqual(ran, { code: 0, stdout: "The answer comes in three pieces.", stderr: "" });
    assert.equal(JSON.parse(provider.requests.at(-1).body).stream, true);
    assert.equal(storedLedger(profile).requestCount, 1);
  });

  it("says each failure on standard error with its own exit status", async () => {
    const profile = setUpProfile();
    const cases = [
      { what: "an unknown action", args: ["--run", "nonsense"], status: 2, says: /No action is named "nonsense"/ },
      { what: "empty input", args: ["--run", "formal"], input: " \n", status: 2, says: /input is empty/ },
      { what: "both an action and an instruction", args: ["--run", "formal", "--instruction", "x"], status: 2,
        says: /either --run ACTION or --instruction TEXT/ },
      { what: "a refused key", args: ["--run", "formal"], status: 4, says: /refused the API key/,
        answer: () => ({ status: 401, body: { error: { message: "Incorrect API key" } } }) },
      { what: "an answer cut off at the limit", args: ["--run", "formal"], status: 5, says: /cut off/,
        answer: (request) => providerAnswer(request, "Only the start", undefined, { atLimit: true }) },
    ];
    for (const { what, args, input = "some text", status, says, answer } of cases) {
      if (answer) provider.respondWith(answer);
      const before = provider.requests.length;
      const ran = await command(profile, provider, args, { input });
      assert.equal(ran.code, status, what);
      assert.equal(ran.stdout, "", what);
      assert.match(ran.stderr, says, what);
      assert.equal(provider.requests.length, before + (answer ? 1 : 0), what);
    }

    clearKeys(accountOf("openai"));
    try {
      const ran = await command(profile, provider, ["--run", "formal"], { input: "some text" });
      assert.deepEqual(ran, { code: 3, stdout: "", stderr: "API key is required. Please configure it in settings.\n" });
    } finally {
      storeKey(accountOf("openai"), KEY);
    }
  });

  it("lists the actions, the user's own among them", async () => {
    const profile = setUpProfile();
    const ran = await command(profile, provider, ["--list-actions"]);
    assert.equal(ran.code, 0);
    const lines = ran.stdout.trimEnd().split("\n");
    assert.equal(lines[0], "Fix Grammar\tgrammarCorrection");
    assert.equal(lines.at(-1), `${PIRATE.label}\t${PIRATE.id}`);
    assert.equal(lines.length, 8);
  });

  it("goes through the running Parlevo, whose windows see the request counted", async () => {
    const profile = setUpProfile();
    provider.respondWith((request) => providerAnswer(request, ANSWER));
    const app = await launchWithDriver({ profile, env: provider.env() });
    try {
      const ledgerOfApp = async () => {
        const answer = await app.callPage(HOST_CALL, "op", "ledger.get", {});
        assert.ok(answer.ok, answer.error);
        return answer.value;
      };
      const ran = await command(profile, provider, ["--run", "formal"], { input: "through the instance" });
      assert.deepEqual(ran, { code: 0, stdout: ANSWER, stderr: "" });
      assert.equal((await ledgerOfApp()).requestCount, 1);

      // Streamed through the instance too, and a failure keeps its status on the way.
      provider.respondWith((request) => streamedAnswer(request, ["Piece one, ", "piece two."]));
      const streamed = await command(profile, provider, ["--run", "formal", "--stream"], { input: "stream it" });
      assert.deepEqual(streamed, { code: 0, stdout: "Piece one, piece two.", stderr: "" });
      const unknown = await command(profile, provider, ["--run", "nonsense"], { input: "x" });
      assert.equal(unknown.code, 2);

      // The action list is the instance's: an action added in its window is there at once.
      const settings = await app.callPage(HOST_CALL, "op", "settings.get", {});
      const added = { label: "Add Emojis", prompt: "Add emojis.", id: "custom_1700000000001" };
      const update = await app.callPage(HOST_CALL, "op", "settings.update",
        { changes: { customOptions: [...settings.value.settings.customOptions, added] } });
      assert.ok(update.ok, update.error);
      const listed = await command(profile, provider, ["--list-actions"]);
      assert.match(listed.stdout, /^Add Emojis\tcustom_1700000000001$/m);

      await waitFor(() => storedLedger(profile)?.requestCount === 2, { what: "the instance to save its ledger" });
    } finally {
      await app.stop();
    }
  });

  it("keeps a request a command counted while Parlevo started, and the window's own", async () => {
    const profile = setUpProfile();
    // The command finds no Parlevo and sends the request itself; the answer waits until the
    // window has loaded the ledger, so the window's ledger in memory lacks the command's request.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    provider.respondWith(async (request) => {
      await held;
      return providerAnswer(request, ANSWER, { prompt: 40, completion: 2 });
    });
    const requestsBefore = provider.requests.length;
    const running = command(profile, provider, ["--run", "formal"], { input: "counted by the command" });
    await waitFor(() => provider.requests.length > requestsBefore, { what: "the command's request" });
    const app = await launchWithDriver({ profile, env: provider.env() });
    try {
      release();
      assert.equal((await running).code, 0);
      assert.equal(storedLedger(profile).requestCount, 1);
      provider.respondWith((request) => providerAnswer(request, ANSWER, { prompt: 7, completion: 3 }));
      const windowRequest = await app.callPage(HOST_CALL, "op", "enhance",
        { requestId: "window-1", actionId: "makeFormal", text: "counted by the window" });
      assert.ok(windowRequest.ok, windowRequest.error);
      await waitFor(() => storedLedger(profile)?.requestCount === 2, { what: "both requests in the file" });
      const tokens = storedLedger(profile).history.map((entry) => entry.totalTokens).sort((a, b) => a - b);
      assert.deepEqual(tokens, [10, 42]);
    } finally {
      await app.stop();
    }
  });
});
