import { afterEach, describe, expect, expectTypeOf, it, vi } from "vitest";

import { clipboard, onHostEvent } from ".";
import { installFakeHost, type FakeHost } from "./fakeHost";
import type { BackgroundState, CaptureArrival, SettingsState } from "./operations";
import { call, invoke } from "./transport";

let host: FakeHost;
afterEach(() => host.uninstall());

describe("host client", () => {
  it("sends every operation the same way and answers each request with its own result, in order", async () => {
    host = installFakeHost();
    host.on("clipboard.readText", () => "from clipboard");
    host.on("app.name", () => "Parlevo");
    host.on("background.set", (args) => ({ keepRunning: true, startAtLogin: false, ...args }));
    const [text, name, background] = await Promise.all([
      clipboard.readText(),
      call("app.name"),
      call("background.set", { startAtLogin: true }),
    ]);
    expect([text, name, background]).toEqual(["from clipboard", "Parlevo", { keepRunning: true, startAtLogin: true }]);
    expect(host.calls).toEqual([
      { name: "clipboard.readText", args: {} },
      { name: "app.name", args: {} },
      { name: "background.set", args: { startAtLogin: true } },
    ]);
  });

  it("types the arguments and the answer by the table of operations", () => {
    expectTypeOf(call<"settings.get">).returns.resolves.toEqualTypeOf<SettingsState>();
    expectTypeOf(call<"capture.take">).returns.resolves.toEqualTypeOf<CaptureArrival | null>();
    expectTypeOf(call<"background.set">).returns.resolves.toEqualTypeOf<BackgroundState>();
    // For the type checker only; never run.
    const calls = () => [
      // Arguments that may all be left out may be.
      call("background.get"),
      call("background.set", {}),
      // @ts-expect-error the text to write is required
      call("clipboard.writeText"),
      // @ts-expect-error a number is no text
      call("clipboard.writeText", { text: 1 }),
      // @ts-expect-error not in the table
      call("window.minimize", { label: "main" }),
      // @ts-expect-error the older names are held to the table too
      invoke("check_accessibility_permission"),
    ];
    expect(calls).toBeTypeOf("function");
  });

  it("rejects with the host's message", async () => {
    host = installFakeHost({ label: "floating" });
    host.on("clipboard.writeText", () => {
      throw new Error('Operation clipboard.writeText is not allowed in window "other"');
    });
    await expect(clipboard.writeText("x")).rejects.toThrow('not allowed in window "other"');
    // The fake says what the host says of a name that has no handler.
    await expect(call("settings.get")).rejects.toThrow("Operation settings.get is not available");
    await expect(invoke("nope" as "app.name")).rejects.toThrow('Operation nope is not allowed in window "floating"');
  });

  it("never passes a parser's or the network's words on", async () => {
    host = installFakeHost();
    const fetchOf = window.fetch;
    window.fetch = async () => new Response("{not json", { status: 200 });
    await expect(call("app.name")).rejects.toThrow(/^The Parlevo host sent an answer that could not be read$/);
    window.fetch = async () => {
      throw new TypeError("Load failed");
    };
    await expect(call("app.name")).rejects.toThrow("The Parlevo host is not available: Load failed");
    window.fetch = fetchOf;
  });

  it("delivers pushed events to the listeners of their type only", () => {
    host = installFakeHost();
    const shortcut = vi.fn();
    const other = vi.fn();
    const stop = onHostEvent("shortcut", shortcut);
    onHostEvent("something-else", other);
    host.emit({ type: "shortcut", payload: { shortcut: "A", id: 1, state: "Pressed" } });
    stop();
    host.emit({ type: "shortcut", payload: { shortcut: "A", id: 1, state: "Released" } });
    expect(shortcut).toHaveBeenCalledTimes(1);
    expect(other).not.toHaveBeenCalled();
  });
});
