// The page's content policy in the real web view: the view works under it, and
// nothing the page runs can reach the network, since the page holds the API key.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";

import { By } from "selenium-webdriver";

import { launchWithDriver } from "./lib/app.mjs";
import { byText, click, closeDialog, find, motionSettled, openSettings, waitForText } from "./lib/view.mjs";

/** Starts a fresh record of the policy's violations in the page. */
const WATCH_VIOLATIONS = `
  if (!window.__violations) {
    document.addEventListener("securitypolicyviolation", (event) =>
      window.__violations.push({ directive: event.effectiveDirective || event.violatedDirective, blocked: event.blockedURI }),
    );
  }
  window.__violations = [];
`;
const violations = (driver) => driver.executeScript("return window.__violations");

const FETCH = `
  const [url, done] = arguments;
  fetch(url).then(
    (response) => done({ fetched: true, status: response.status }),
    (error) => done({ fetched: false, error: String(error) }),
  );
`;

const LOAD_IMAGE = `
  const [url, done] = arguments;
  const image = new Image();
  image.onload = () => done("loaded");
  image.onerror = () => done("failed");
  image.src = url;
  document.body.append(image);
`;

describe("content policy of the page", () => {
  let app;
  let server;
  let base;
  const requests = [];

  before(async () => {
    server = createServer((request, response) => {
      requests.push(request.url);
      response.writeHead(200, { "Content-Type": "image/png", "Access-Control-Allow-Origin": "*" });
      response.end();
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${server.address().port}`;
    app = await launchWithDriver();
    await find(app.driver, By.css(".app-header"));
  });

  after(async () => {
    await app?.stop();
    server?.closeAllConnections();
    await new Promise((resolve) => server?.close(resolve) ?? resolve());
  });

  it("lets the view load its own script, styles and logo, and open its dialogs without a violation", async () => {
    const { driver } = app;
    await driver.executeScript(WATCH_VIOLATIONS);
    const logo = await driver.executeScript(
      "const logo = document.querySelector('.app-logo'); return logo.complete && logo.naturalWidth > 0;",
    );
    assert.equal(logo, true, "the logo loads from the page's own origin");
    // The toolkit's injected stylesheet is in force.
    const radius = await driver.executeScript("return getComputedStyle(document.querySelector('.ant-btn')).borderRadius");
    assert.notEqual(radius, "0px");

    await click(driver, By.css('button[aria-label="About Parlevo"]'));
    await waitForText(driver, "Technical Details");
    await motionSettled(driver);
    await click(driver, byText("Privacy & Security"));
    await waitForText(driver, "No Analytics or Tracking");
    await closeDialog(driver);
    await openSettings(driver);
    await click(driver, byText("Enhancement Options"));
    await waitForText(driver, "Built-in Options");
    await closeDialog(driver);
    assert.deepEqual(await violations(driver), []);
  });

  it("blocks a fetch and an image from a loopback server", async () => {
    const { driver } = app;
    await driver.executeScript(WATCH_VIOLATIONS);
    const fetched = await app.callPage(FETCH, `${base}/steal?key=sk-secret`);
    assert.equal(fetched.fetched, false, `the fetch was answered: ${JSON.stringify(fetched)}`);
    assert.equal(await app.callPage(LOAD_IMAGE, `${base}/pixel.png`), "failed");
    // The policy, not some other failure, stopped both.
    const seen = await violations(driver);
    assert.deepEqual(
      seen.map(({ directive }) => directive).sort(),
      ["connect-src", "img-src"],
      JSON.stringify(seen),
    );
    assert.deepEqual(requests, []);
  });
});
