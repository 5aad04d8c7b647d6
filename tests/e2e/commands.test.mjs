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

  it("reads no selection and sends no copy keystroke for a page: the host's capture does", async () => {
    for (const name of ["get_selected_text", "copy_selected_text", "remember_paste_target"]) {
      assert.deepEqual(await call(name), { ok: false, error: `Operation ${name} is not allowed in window "main"` });
    }
  });

  it("refuses a name that differs only by a trailing space or case, and the ones it no longer has", async () => {
    for (const name of ["get_selected_text ", "Copy_Selected_Text", "check_accessibility_permission"]) {
      assert.deepEqual(await call(name), { ok: false, error: `Operation ${name} is not allowed in window "main"` });
    }
  });
});
