// The capture operations, reached from the real binary's view like every other operation.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { HOST_CALL, launchWithDriver } from "./lib/app.mjs";

describe("capture operations through the message channel", () => {
  let app;
  before(async () => {
    app = await launchWithDriver();
  });
  after(async () => app?.stop());
  const call = (name, args = {}) => app.callPage(HOST_CALL, "op", name, args);

  it("runs both capture operations and answers each", async () => {
    const selected = await call("get_selected_text");
    // Nothing is selected in the active window (Parlevo itself owns no PRIMARY).
    assert.equal(selected.ok, false);
    assert.match(selected.error, /^(No text selected|Failed to get focused element)$/);
    // The copy keystroke reaches the main window, where nothing is selected: nothing copied.
    assert.deepEqual(await call("copy_selected_text"), { ok: true, value: { miss: "nothing" } });
  });

  it("refuses a name that differs only by a trailing space or case, and the ones it no longer has", async () => {
    for (const name of ["get_selected_text ", "Copy_Selected_Text", "check_accessibility_permission"]) {
      assert.deepEqual(await call(name), { ok: false, error: `Operation ${name} is not allowed in window "main"` });
    }
  });
});
