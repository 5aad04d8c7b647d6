import { afterEach, describe, expect, it, vi } from "vitest";

import { clipboard, invoke, onHostEvent, shortcuts } from ".";
import { installFakeHost, type FakeHost } from "./fakeHost";

let host: FakeHost;
afterEach(() => host.uninstall());

describe("host client", () => {
  it("answers each request with its own result, in order", async () => {
    host = installFakeHost();
    host.on("clipboard.readText", () => "from clipboard");
    host.on("get_selected_text", () => "selected");
    const [text, selected] = await Promise.all([clipboard.readText(), invoke<string>("get_selected_text")]);
    expect([text, selected]).toEqual(["from clipboard", "selected"]);
    expect(host.calls.map((call) => [call.kind, call.name])).toEqual([
      ["op", "clipboard.readText"],
      ["command", "get_selected_text"],
    ]);
  });

  it("rejects with the host's message", async () => {
    host = installFakeHost();
    host.on("clipboard.writeText", () => {
      throw new Error("Operation clipboard.writeText is not allowed in window \"other\"");
    });
    await expect(clipboard.writeText("x")).rejects.toThrow('not allowed in window "other"');
    await expect(invoke("nope")).rejects.toThrow("Command nope not found");
  });

  it("never passes a parser's or the network's words on", async () => {
    host = installFakeHost();
    const fetchOf = window.fetch;
    window.fetch = async () => new Response("{not json", { status: 200 });
    await expect(invoke("x")).rejects.toThrow(/^The Parlevo host sent an answer that could not be read$/);
    window.fetch = async () => {
      throw new TypeError("Load failed");
    };
    await expect(invoke("x")).rejects.toThrow("The Parlevo host is not available: Load failed");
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

  it("routes shortcut presses to the handler of that shortcut", async () => {
    host = installFakeHost();
    host.on("shortcut.register", () => null);
    const onG = vi.fn();
    const onH = vi.fn();
    await shortcuts.register(["CommandOrControl+Shift+G"], onG);
    await shortcuts.register(["CommandOrControl+Shift+H"], onH);
    host.emit({ type: "shortcut", payload: { shortcut: "CommandOrControl+Shift+H", id: 2, state: "Pressed" } });
    expect(onH).toHaveBeenCalledWith({ shortcut: "CommandOrControl+Shift+H", id: 2, state: "Pressed" });
    expect(onG).not.toHaveBeenCalled();
  });
});
