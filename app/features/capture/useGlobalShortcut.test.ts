import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { useGlobalShortcut } from "./useGlobalShortcut";

afterEach(cleanup);

const G = "CommandOrControl+Shift+G";

let host: FakeHost;
let held: Set<string>;

beforeEach(() => {
  host = installFakeHost();
  held = new Set();
  host.on("shortcut.isRegistered", ({ shortcut }) => held.has(shortcut as string));
  host.on("shortcut.register", ({ shortcuts }) => {
    for (const shortcut of shortcuts as string[]) {
      if (held.has(shortcut)) throw new Error(`${shortcut} is already registered`);
      held.add(shortcut);
    }
  });
  host.on("shortcut.unregister", ({ shortcuts }) => {
    for (const shortcut of shortcuts as string[]) held.delete(shortcut);
  });
});

afterEach(() => host.uninstall());

const press = (state: "Pressed" | "Released", shortcut = G) =>
  act(() => host.emit({ type: "shortcut", payload: { shortcut, id: 7, state } }));

const names = () => host.calls.map((call) => call.name);

async function bound() {
  await waitFor(() => expect(held.has(G)).toBe(true));
  // The hook marks itself owner after the register answer.
  await act(async () => undefined);
}

describe("useGlobalShortcut", () => {
  it("stays idle when the shortcut is already registered, and its teardown leaves it alone", async () => {
    held.add(G);
    const callback = vi.fn();
    const { unmount } = renderHook(() => useGlobalShortcut(G, callback));
    await waitFor(() => expect(names()).toEqual(["shortcut.isRegistered"]));
    unmount();
    await act(async () => undefined);
    expect(names()).toEqual(["shortcut.isRegistered"]);
    expect(held.has(G)).toBe(true);
  });

  it("runs a press the host held for it, which arrives before the registration's answer", async () => {
    host.on("shortcut.register", ({ shortcuts }) => {
      for (const shortcut of shortcuts as string[]) held.add(shortcut);
      host.emit({ type: "shortcut", payload: { shortcut: G, id: 7, state: "Pressed" } });
    });
    const callback = vi.fn();
    renderHook(() => useGlobalShortcut(G, callback));
    await bound();
    expect(callback).toHaveBeenCalledTimes(1);
  });

  it("runs the callback once per press and release, and releases the shortcut on unmount", async () => {
    const callback = vi.fn();
    const { unmount } = renderHook(() => useGlobalShortcut(G, callback));
    await bound();
    press("Pressed");
    press("Released");
    expect(callback).toHaveBeenCalledTimes(1);
    unmount();
    await waitFor(() => expect(held.has(G)).toBe(false));
    expect(names()).toEqual(["shortcut.isRegistered", "shortcut.register", "shortcut.unregister"]);
  });

  it("ends up with one owned registration when mounted twice in a row, as in strict mode", async () => {
    const callback = vi.fn();
    const { unmount } = renderHook(() => useGlobalShortcut(G, callback), { reactStrictMode: true });
    await bound();
    press("Pressed");
    expect(callback).toHaveBeenCalledTimes(1);
    unmount();
    await waitFor(() => expect(held.has(G)).toBe(false));
    expect(host.callsOf("shortcut.register")).toHaveLength(1);
  });

  it("keeps working after a failing callback, synchronous or not", async () => {
    const callback = vi
      .fn()
      .mockImplementationOnce(() => {
        throw new Error("sync failure");
      })
      .mockImplementationOnce(() => Promise.reject(new Error("async failure")))
      .mockImplementation(() => undefined);
    renderHook(() => useGlobalShortcut(G, callback));
    await bound();
    press("Pressed");
    press("Pressed");
    press("Pressed");
    await act(async () => undefined);
    expect(callback).toHaveBeenCalledTimes(3);
  });

  it("runs the latest render's callback without registering again", async () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = renderHook(({ callback }) => useGlobalShortcut(G, callback), {
      initialProps: { callback: first },
    });
    await bound();
    rerender({ callback: second });
    rerender({ callback: second });
    press("Pressed");
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    expect(host.callsOf("shortcut.register")).toHaveLength(1);
    expect(host.callsOf("shortcut.unregister")).toHaveLength(0);
  });

  it("releases a registration that completes after its teardown, so the next binding can own it", async () => {
    let answer!: () => void;
    let first = true;
    host.on("shortcut.register", ({ shortcuts }) => {
      held.add((shortcuts as string[])[0]!);
      if (!first) return null;
      first = false;
      return new Promise<null>((resolve) => (answer = () => resolve(null)));
    });
    const { unmount } = renderHook(() => useGlobalShortcut(G, vi.fn()));
    await waitFor(() => expect(host.callsOf("shortcut.register")).toHaveLength(1));
    unmount();
    const next = vi.fn();
    renderHook(() => useGlobalShortcut(G, next));
    answer();
    await waitFor(() => expect(host.callsOf("shortcut.unregister")).toHaveLength(1));

    // The new binding checked only after the release, found the shortcut free and owns it.
    await waitFor(() => expect(host.callsOf("shortcut.register")).toHaveLength(2));
    await bound();
    expect(names()).toEqual([
      "shortcut.isRegistered",
      "shortcut.register",
      "shortcut.unregister",
      "shortcut.isRegistered",
      "shortcut.register",
    ]);
    press("Pressed");
    expect(next).toHaveBeenCalledTimes(1);
  });

  it("drops a failing registration silently", async () => {
    const errors = vi.spyOn(console, "error");
    host.on("shortcut.register", () => {
      throw new Error("cannot parse accelerator");
    });
    const { unmount } = renderHook(() => useGlobalShortcut(G, vi.fn()));
    await waitFor(() => expect(host.callsOf("shortcut.register")).toHaveLength(1));
    unmount();
    await act(async () => undefined);
    expect(host.callsOf("shortcut.unregister")).toHaveLength(0);
    expect(errors).not.toHaveBeenCalled();
  });
});
