// An OpenAI-compatible server with the real binary: the host sends nothing to
// it until the user allows it in the host's own dialog, keeps that choice
// across runs once the server answered its model list, and still refuses every
// other address before connecting.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { By } from "selenium-webdriver";

import { HOST_CALL, launchWithDriver, newProfile } from "./lib/app.mjs";
import { activate, findWindows, pressKeys, waitFor } from "./lib/desktop.mjs";
import { FAKE_MODELS, providerAnswer, startFakeProvider } from "./lib/fakeProvider.mjs";
import { accountOf, clearKeys, storeKey } from "./lib/keyring.mjs";
import { storedLedger, storedSettings } from "./lib/records.mjs";
import { button, click, closeDialog, find, openSettings, retype, waitForText } from "./lib/view.mjs";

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
    const models = { baseUrl: base };
    let app = await launchWithDriver({ profile, env: providers.env() });
    try {
      const call = (name, args) => app.callPage(HOST_CALL, "op", name, args);
      await mainWindowInUse(app);

      const before = await call("server.models", models);
      assert.equal(before.ok, false);
      assert.match(before.error, /^Refused: /);

      let asked = call("endpoint.approve", { baseUrl: base });
      await answerQuestion(app, "Escape");
      assert.deepEqual(await asked, { ok: false, error: "The server was not allowed, so nothing will be sent to it" });
      assert.deepEqual(await call("endpoint.get", {}), { ok: true, value: null });

      asked = call("endpoint.approve", { baseUrl: `${base}/` });
      await answerQuestion(app, "alt+a");
      assert.deepEqual(await asked, { ok: true, value: { baseUrl: base } });

      // Allowed, but until its model list answered, only that list may be asked for.
      const onServer = { provider: "compatible", modelName: FAKE_MODELS[0], compatible: { baseUrl: base, inputPrice: null, outputPrice: null } };
      assert.equal((await call("settings.update", { changes: onServer })).ok, true);
      const rewrite = await call("enhance", { requestId: "on-trial", actionId: "grammarCorrection", text: "a text" });
      assert.match(rewrite.error, /^Refused: /);
      const listed = await call("server.models", models);
      assert.equal(listed.ok, true, listed.error);
      assert.equal(listed.value.status, 200);
      assert.deepEqual(JSON.parse(listed.value.body).data.map((model) => model.id), FAKE_MODELS);
      assert.deepEqual(local.requests.map((request) => `${request.method} ${request.path}`), ["GET /v1/models"]);
      assert.deepEqual(await call("endpoint.get", {}), { ok: true, value: null });
      assert.deepEqual(await call("endpoint.confirm", { baseUrl: base }), { ok: true, value: { baseUrl: base } });
      assert.deepEqual(await call("endpoint.get", {}), { ok: true, value: { baseUrl: base } });

      // Another server on this machine, and other paths of the same one: refused before connecting.
      for (const url of [`${other.origin}/v1`, `${local.origin}/admin`]) {
        const refused = await call("server.models", { baseUrl: url });
        assert.equal(refused.ok, false, url);
        assert.match(refused.error, /^Refused: /);
      }
      assert.equal(other.requests.length, 0);
      assert.equal(local.requests.length, 1);

      // Another server allowed, and the app gone before its model list answered: the kept one stays.
      asked = call("endpoint.approve", { baseUrl: `${other.origin}/v1` });
      await answerQuestion(app, "alt+a");
      assert.equal((await asked).ok, true);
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

  const option = (text) =>
    By.xpath(`//div[contains(concat(" ", @class, " "), " ant-select-item-option ") and normalize-space(.)="${text}"]`);

  const chooseProvider = async (driver, label) => {
    await click(driver, By.xpath('//input[@id="provider"]/ancestor::div[contains(concat(" ", @class, " "), " ant-select ")]'));
    await click(driver, option(label));
  };

  /** Stored, rather than the two-second "✓ Saved" mark, which an earlier save's end may cut short. */
  const waitForStored = (app, what, probe) =>
    waitFor(async () => probe(storedSettings(app.profile)), { what: `${what} stored` });

  async function closeSettings(driver) {
    await closeDialog(driver);
    await waitFor(
      async () => {
        for (const dialog of await driver.findElements(By.css(".ant-modal-wrap"))) if (await dialog.isDisplayed()) return false;
        return true;
      },
      { what: "the settings to close" },
    );
  }

  /** In the settings: the compatible provider, its address allowed in the host's dialog, a model from its list. */
  async function useServer(app, base, model) {
    const { driver } = app;
    await openSettings(driver);
    await chooseProvider(driver, "OpenAI-compatible");
    await (await find(driver, By.css('input[aria-label="Server URL"]'))).sendKeys(base);
    await click(driver, button("Connect"));
    await answerQuestion(app, "alt+a");
    await click(driver, By.css("input#modelName"));
    await click(driver, option(model));
    await waitForStored(app, `the compatible server's model ${model}`, (stored) =>
      stored.provider === "compatible" && stored.modelName === model && stored.compatible?.baseUrl === base);
    await closeSettings(driver);
  }

  async function rewrite(app, text) {
    const input = await find(app.driver, By.css('textarea[aria-label="Text to enhance"]'));
    await retype(app.driver, input, text);
    await click(app.driver, button("Fix Grammar"));
  }

  it("rewrites through a model server on this computer chosen in the settings, recorded at no cost", async () => {
    const app = await launchWithDriver({ profile: newProfile(), env: providers.env() });
    try {
      await mainWindowInUse(app);
      local.requests.length = 0;
      await useServer(app, `${local.origin}/v1`, FAKE_MODELS[1]);

      local.respondWith((request) => providerAnswer(request, "<think>\nplan\n</think>\nTwo cats are happy."));
      await rewrite(app, "two cat is happy");
      await waitForText(app.driver, "Two cats are happy.");
      const chat = local.requests.find((request) => request.path === "/v1/chat/completions");
      assert.equal(JSON.parse(chat.body).model, FAKE_MODELS[1]);
      assert.equal(chat.headers.authorization, undefined, "no key was given, so none is sent");
      const [entry] = await waitFor(() => storedLedger(app.profile)?.history, { what: "the request recorded" });
      assert.deepEqual([entry.provider, entry.model, entry.cost], ["compatible", FAKE_MODELS[1], 0]);

      // A server's own error sentence, never its raw body.
      local.respondWith(() => ({ status: 404, body: { error: `model '${FAKE_MODELS[1]}' not found` } }));
      await rewrite(app, "again");
      await waitForText(app.driver, `model '${FAKE_MODELS[1]}' not found`);
      assert.equal(storedLedger(app.profile).requestCount, 1);
    } finally {
      await app.stop();
    }
  });

  it("reaches a server over https with its certificate checked", async () => {
    const app = await launchWithDriver({ profile: newProfile(), env: providers.env() });
    try {
      await mainWindowInUse(app);
      providers.requests.length = 0;
      providers.respondWith((request) => providerAnswer(request, "Checked over TLS."));
      await useServer(app, `${providers.origin}/v1`, FAKE_MODELS[0]);
      await rewrite(app, "tls");
      await waitForText(app.driver, "Checked over TLS.");
      assert.deepEqual(
        providers.requests.map((request) => `${request.method} ${request.path}`),
        ["GET /v1/models", "POST /v1/chat/completions"],
      );
    } finally {
      await app.stop();
    }
  });

  it("keeps the server in use through a failed Connect, and each provider its own model", async () => {
    const KEY = "sk-e2e-compatible-7c41";
    clearKeys(accountOf("openai"));
    storeKey(accountOf("openai"), KEY);
    const app = await launchWithDriver({ profile: newProfile(), env: providers.env() });
    const { driver } = app;
    const base = `${local.origin}/v1`;
    const modelShown = () => driver.executeScript('return document.querySelector("input#modelName").value');
    try {
      await mainWindowInUse(app);
      // A model server answers under /v1 only.
      local.respondWith((request) =>
        request.path.startsWith("/v1/") ? providerAnswer(request, "Still the working server.") : { status: 404, body: "404 page not found" });
      providers.respondWith((request) => providerAnswer(request, "Rewritten by OpenAI."));
      await useServer(app, base, FAKE_MODELS[1]);

      await openSettings(driver);
      await retype(driver, await find(driver, By.css('input[aria-label="Server URL"]')), `${local.origin}/wrong`);
      await click(driver, button("Connect"));
      await answerQuestion(app, "alt+a");
      await waitForText(driver, "The server answered with error 404. Check the URL; it usually ends in /v1.");
      await waitForText(driver, `Parlevo still uses ${base}.`);
      assert.deepEqual(await app.callPage(HOST_CALL, "op", "endpoint.get", {}), { ok: true, value: { baseUrl: base } });
      assert.equal(storedSettings(app.profile).compatible.baseUrl, base);

      // OpenAI has its own model, not the server's.
      await chooseProvider(driver, "OpenAI");
      await waitFor(async () => (await modelShown()) === "gpt-5-nano", { what: "OpenAI's default model shown" });
      await waitForStored(app, "OpenAI with its own model", (stored) => stored.provider === "openai" && stored.modelName === "gpt-5-nano");
      await closeSettings(driver);
      providers.requests.length = 0;
      await rewrite(app, "through openai");
      await waitForText(driver, "Rewritten by OpenAI.");
      const [toOpenAI] = providers.requests.filter((request) => request.path.endsWith("/chat/completions"));
      assert.equal(JSON.parse(toOpenAI.body).model, "gpt-5-nano");

      // Back on the server: its model, and the server that worked before the failed Connect.
      await openSettings(driver);
      await chooseProvider(driver, "OpenAI-compatible");
      await waitFor(async () => (await modelShown()) === FAKE_MODELS[1], { what: "the server's model shown again" });
      await waitForStored(app, "the server with its model", (stored) => stored.provider === "compatible" && stored.modelName === FAKE_MODELS[1]);
      await closeSettings(driver);
      local.requests.length = 0;
      await rewrite(app, "through the server");
      await waitForText(driver, "Still the working server.");
      const [toServer] = local.requests.filter((request) => request.path === "/v1/chat/completions");
      assert.equal(JSON.parse(toServer.body).model, FAKE_MODELS[1]);
    } finally {
      await app.stop();
      clearKeys(accountOf("openai"));
    }
  });
});
