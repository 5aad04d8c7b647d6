// An OpenAI-compatible server with the real binary: the host sends nothing to
// it until the user allows it in the host's own dialog, keeps that choice
// across runs, and still refuses every other address before connecting.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { HOST_CALL, launchWithDriver, newProfile } from "./lib/app.mjs";
import { activate, findWindows, pressKeys, waitFor } from "./lib/desktop.mjs";
import { FAKE_MODELS, startFakeProvider } from "./lib/fakeProvider.mjs";

// A pattern of the dialog's title: xdotool reads it as a regular expression.
const QUESTION = "Allow this server\\?";

describe("an OpenAI-compatible server", () => {
  let providers;
  let local;
  let other;
  before(async () => {
    [providers, local, other] = await Promise.all([
      startFakeProvider(),
      startFakeProvider({ plain: true }),
      startFakeProvider({ plain: true }),
    ]);
  });
  after(async () => Promise.all([providers, local, other].map((server) => server?.stop())));

  /** The main window on screen with the focus, as when the user works in it. */
  async function mainWindowInUse(app) {
    const [main] = await waitFor(() => findWindows("Parlevo", app.appPid).then((ids) => ids.length && ids), {
      what: "the main window",
    });
    await activate(main);
  }

  /** Answers the host's question as the user does: Escape declines, Alt+A allows. */
  async function answerQuestion(app, keys) {
    const [dialog] = await waitFor(() => findWindows(QUESTION, app.appPid).then((ids) => ids.length && ids), {
      what: "the host's question",
    });
    await activate(dialog);
    await pressKeys(keys);
    await waitFor(async () => !(await findWindows(QUESTION, app.appPid)).includes(dialog), { what: "the question to close" });
  }

  it("is reached only once the user allows it, and the choice is kept", async () => {
    const profile = newProfile();
    const base = `${local.origin}/v1`;
    const models = { method: "GET", url: `${base}/models`, headers: {}, body: "" };
    let app = await launchWithDriver({ profile, env: providers.env() });
    try {
      const call = (name, args) => app.callPage(HOST_CALL, "op", name, args);
      await mainWindowInUse(app);

      const before = await call("http.request", models);
      assert.equal(before.ok, false);
      assert.match(before.error, /^Refused: /);

      let asked = call("endpoint.approve", { baseUrl: base });
      await answerQuestion(app, "Escape");
      assert.deepEqual(await asked, { ok: false, error: "The server was not allowed, so nothing will be sent to it" });
      assert.deepEqual(await call("endpoint.get", {}), { ok: true, value: null });

      asked = call("endpoint.approve", { baseUrl: `${base}/` });
      await answerQuestion(app, "alt+a");
      assert.deepEqual(await asked, { ok: true, value: { baseUrl: base } });

      const listed = await call("http.request", models);
      assert.equal(listed.ok, true, listed.error);
      assert.equal(listed.value.status, 200);
      assert.deepEqual(JSON.parse(listed.value.body).data.map((model) => model.id), FAKE_MODELS);
      assert.deepEqual(local.requests.map((request) => `${request.method} ${request.path}`), ["GET /v1/models"]);

      // Another server on this machine, and other paths of the same one: refused before connecting.
      for (const url of [`${other.origin}/v1/chat/completions`, `${local.origin}/admin`]) {
        const refused = await call("http.request", { method: "POST", url, headers: {}, body: "{}" });
        assert.equal(refused.ok, false, url);
        assert.match(refused.error, /^Refused: /);
      }
      assert.equal(other.requests.length, 0);
      assert.equal(local.requests.length, 1);
    } finally {
      await app.stop();
    }

    app = await launchWithDriver({ profile, env: providers.env() });
    try {
      assert.deepEqual(await app.callPage(HOST_CALL, "op", "endpoint.get", {}), { ok: true, value: { baseUrl: base } });
    } finally {
      await app.stop();
    }
  });
});
