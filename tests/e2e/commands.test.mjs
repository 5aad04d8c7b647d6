// The host's own commands, reached from the real binary's view.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { HOST_CALL, launchWithDriver } from "./lib/app.mjs";

describe("host commands through the message channel", () => {
  let app;
  before(async () => {
    app = await launchWithDriver();
  });
  after(async () => app?.stop());
  const command = (name, args = {}) => app.callPage(HOST_CALL, "command", name, args);

  it("answers the permission probe and the permission request", async () => {
    assert.deepEqual(await command("check_accessibility_permission"), { ok: true, value: true });
    assert.deepEqual(await command("request_accessibility_permission", { ignored: [1, 2] }), { ok: true, value: null });
  });

  it("runs both capture commands and answers each", async () => {
    const selected = await command("get_selected_text");
    // Nothing is selected in the active window (Parlevo itself owns no PRIMARY).
    assert.equal(selected.ok, false);
    assert.match(selected.error, /^(No text selected|Failed to get focused element)$/);
    // The copy keystroke reaches the main window, where nothing is selected: nothing copied.
    assert.deepEqual(await command("copy_selected_text"), { ok: true, value: { miss: "nothing" } });
  });

  it("rejects a name that differs only by a trailing space or case", async () => {
    assert.deepEqual(await command("get_selected_text "), { ok: false, error: "Command get_selected_text  not found" });
    assert.deepEqual(await command("Copy_Selected_Text"), { ok: false, error: "Command Copy_Selected_Text not found" });
  });
});
