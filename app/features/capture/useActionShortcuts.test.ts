import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { defaultSettings, type Settings } from "../settings";
import { captureSelectedText, type CaptureDeps } from "./pipeline";
import { useActionShortcuts } from "./useActionShortcuts";

vi.mock("./pipeline", async (original) => ({
  ...(await original<typeof import("./pipeline")>()),
  captureSelectedText: vi.fn(async () => undefined),
}));

afterEach(cleanup);

const FORMAL = "CommandOrControl+Alt+F";
const EMOJI = "CommandOrControl+Alt+E";
const TAKEN = "CommandOrControl+Alt+T";

let host: FakeHost;
let held: Set<string>;

beforeEach(() => {
  vi.mocked(captureSelectedText).mockClear();
  host = installFakeHost();
  held = new Set();
  host.on("shortcut.isRegistered", ({ shortcut }) => held.has(shortcut as string));
  host.on("shortcut.register", ({ shortcuts }) => {
    for (const shortcut of shortcuts as string[]) {
      if (shortcut === TAKEN) throw new Error(`Shortcut "${TAKEN}" could not be registered: another application holds it`);
      held.add(shortcut);
    }
  });
  host.on("shortcut.unregister", ({ shortcuts }) => {
    for (const shortcut of shortcuts as string[]) held.delete(shortcut);
  });
});

afterEach(() => host.uninstall());

const deps = { settledSettings: vi.fn(), openSettings: vi.fn(), modal: {}, message: {} } as unknown as CaptureDeps;

function settingsWith(actionShortcuts: Record<string, string>): Settings {
  return { ...defaultSettings(), customOptions: [{ label: "Emoji", prompt: "Add emojis", id: "custom_1" }], actionShortcuts };
}

const press = (shortcut: string) =>
  act(() => host.emit({ type: "shortcut", payload: { shortcut, id: 1, state: "Pressed" } }));

const registered = () => host.callsOf("shortcut.register").map((call) => (call.args.shortcuts as string[])[0]);
const unregistered = () => host.callsOf("shortcut.unregister").map((call) => (call.args.shortcuts as string[])[0]);

describe("useActionShortcuts", () => {
  it("binds each known action's shortcut, and a press captures for that action", async () => {
    const { result } = renderHook(() =>
      useActionShortcuts(deps, settingsWith({ makeFormal: FORMAL, custom_1: EMOJI, custom_gone: "CommandOrControl+Alt+G" })),
    );
    await waitFor(() =>
      expect(result.current).toEqual({
        makeFormal: { shortcut: FORMAL, state: "bound" },
        custom_1: { shortcut: EMOJI, state: "bound" },
      }),
    );
    expect(registered().sort()).toEqual([EMOJI, FORMAL]);

    press(FORMAL);
    press(EMOJI);
    expect(vi.mocked(captureSelectedText).mock.calls.map(([, action]) => action)).toEqual(["makeFormal", "custom_1"]);
  });

  it("on a settings change releases and binds only what changed, and releases the rest on unmount", async () => {
    const { result, rerender, unmount } = renderHook(({ settings }) => useActionShortcuts(deps, settings), {
      initialProps: { settings: settingsWith({ makeFormal: FORMAL, custom_1: EMOJI }) },
      reactStrictMode: true,
    });
    await waitFor(() => expect(held).toEqual(new Set([FORMAL, EMOJI])));

    // Equal settings in a new object touch nothing.
    rerender({ settings: settingsWith({ makeFormal: FORMAL, custom_1: EMOJI }) });
    rerender({ settings: settingsWith({ makeFormal: "CommandOrControl+Alt+1", custom_1: EMOJI }) });
    await waitFor(() => expect(held).toEqual(new Set(["CommandOrControl+Alt+1", EMOJI])));
    await waitFor(() => expect(result.current.makeFormal).toEqual({ shortcut: "CommandOrControl+Alt+1", state: "bound" }));
    expect(unregistered()).toEqual([FORMAL]);
    expect(registered().filter((shortcut) => shortcut === EMOJI)).toHaveLength(1);

    // A deleted custom action's binding goes with it.
    rerender({ settings: { ...settingsWith({ makeFormal: "CommandOrControl+Alt+1", custom_1: EMOJI }), customOptions: [] } });
    await waitFor(() => expect(held).toEqual(new Set(["CommandOrControl+Alt+1"])));
    expect(result.current).not.toHaveProperty("custom_1");

    unmount();
    await waitFor(() => expect(held).toEqual(new Set()));
  });

  it("reports the host's refusal, and a shortcut some window already holds, without binding it", async () => {
    held.add("CommandOrControl+Alt+H");
    const { result } = renderHook(() =>
      useActionShortcuts(deps, settingsWith({ makeFormal: TAKEN, makePolite: "CommandOrControl+Alt+H" })),
    );
    await waitFor(() =>
      expect(result.current).toEqual({
        makeFormal: {
          shortcut: TAKEN,
          state: "refused",
          reason: `Shortcut "${TAKEN}" could not be registered: another application holds it`,
        },
        makePolite: { shortcut: "CommandOrControl+Alt+H", state: "held" },
      }),
    );
    press("CommandOrControl+Alt+H");
    expect(captureSelectedText).not.toHaveBeenCalled();
  });
});
