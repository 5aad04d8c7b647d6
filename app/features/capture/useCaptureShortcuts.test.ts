import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import type { CaptureDeps, MessageApi, ModalApi } from "./pipeline";
import { inSight } from "./useCaptureShortcuts";

let host: FakeHost;

beforeEach(() => {
  host = installFakeHost();
  host.on("window.show", () => null);
  host.on("window.focus", () => null);
});

afterEach(() => host.uninstall());

function deps(): CaptureDeps {
  return {
    settledSettings: vi.fn(),
    openSettings: vi.fn(),
    modal: { info: vi.fn(), warning: vi.fn(), error: vi.fn() } as unknown as ModalApi,
    message: { info: vi.fn(), success: vi.fn() } as unknown as MessageApi,
  };
}

describe("inSight", () => {
  // The main window may be kept hidden in the background: whatever the capture says there
  // must come with the window, or `parlevo --show` with no floating window says nothing.
  it.each([
    ["a dialog", (shown: CaptureDeps) => shown.modal.warning({ title: "No Text Captured" })],
    ["a notice", (shown: CaptureDeps) => shown.message.info({ content: "No floating assistant window is open." })],
    ["the settings", (shown: CaptureDeps) => shown.openSettings()],
  ])("brings the window forward with %s", async (_what, say) => {
    const given = deps();
    say(inSight(given));
    await vi.waitFor(() => expect(host.callsOf("window.focus")).toHaveLength(1));
    expect(host.callsOf("window.show")).toHaveLength(1);
  });

  it("passes what is said on unchanged", () => {
    const given = deps();
    inSight(given).message.info({ content: "notice", duration: 2 });
    expect(given.message.info).toHaveBeenCalledWith({ content: "notice", duration: 2 });
    expect(given.message.success).not.toHaveBeenCalled();
  });
});
