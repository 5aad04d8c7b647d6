// The desktop's light or dark appearance, followed while Parlevo runs: the open main view
// re-themes as the setting changes, without a restart.
import assert from "node:assert/strict";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { launchWithDriver, newProfile } from "./lib/app.mjs";
import { waitFor } from "./lib/desktop.mjs";

/** Sets GNOME's colour scheme in the keyfile backend's file, replaced whole as GSettings writes it. */
function useAppearance(profile, dark) {
  const dir = path.join(profile.env.XDG_CONFIG_HOME, "glib-2.0", "settings");
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, "keyfile");
  writeFileSync(`${file}.new`, `[org/gnome/desktop/interface]\ncolor-scheme='${dark ? "prefer-dark" : "default"}'\n`);
  renameSync(`${file}.new`, file);
}

/** What the page reports of its appearance: the media query and the background the theme paints. */
const DRAWN_APPEARANCE = `
  const container = document.querySelector(".app-container");
  return {
    dark: matchMedia("(prefers-color-scheme: dark)").matches,
    background: container && getComputedStyle(container).backgroundColor,
  };`;

const LIGHT = { dark: false, background: "rgb(245, 245, 247)" };
const DARK = { dark: true, background: "rgb(28, 28, 30)" };

async function waitForAppearance(app, expected) {
  let last;
  try {
    await waitFor(
      async () => {
        last = await app.driver.executeScript(DRAWN_APPEARANCE);
        return last.dark === expected.dark && last.background === expected.background;
      },
      { what: `the main view drawn ${expected.dark ? "dark" : "light"}` },
    );
  } catch (error) {
    assert.fail(`${error.message}; the page reports ${JSON.stringify(last)}`);
  }
}

describe("desktop appearance", () => {
  it("re-themes the open main view when the desktop turns dark and back to light", async () => {
    const profile = newProfile();
    useAppearance(profile, false);
    const app = await launchWithDriver({ profile, env: { GSETTINGS_BACKEND: "keyfile" } });
    try {
      await waitForAppearance(app, LIGHT);
      useAppearance(profile, true);
      await waitForAppearance(app, DARK);
      useAppearance(profile, false);
      await waitForAppearance(app, LIGHT);
    } finally {
      await app.stop();
    }
  });
});
