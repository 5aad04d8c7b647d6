import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { App as AntApp } from "antd";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { CaptureNotice, CaptureShortcuts } from "../../lib/host";
import { heldShortcuts, installFakeHost, serveCapture, type CaptureHost, type FakeHost } from "../../lib/host/fakeHost";
import { renderInApp } from "../../lib/ui/testing";
import { copyFirstOnWayland, wording } from "../../lib/wording";
import {
  KEY_REQUIRED,
  NO_TEXT_SELECTED,
  SERVER_REQUIRED,
  StepsContent,
  TOO_LARGE_DIALOG,
  WINDOW_FAILED,
  keyringUnavailable,
} from "./captureNotices";
import { useCaptureNotices } from "./useCaptureNotices";
import { useSetupNotice } from "./useSetupNotice";

let host: FakeHost;
let capture: CaptureHost;
let states: CaptureShortcuts | null;

/** What the main window does with the capture: its dialogs, and the shortcuts' states. */
function Listener() {
  const { modal, message } = AntApp.useApp();
  const setup = useSetupNotice(modal);
  states = useCaptureNotices({ modal, message, setup });
  return null;
}

beforeEach(() => {
  states = null;
  host = installFakeHost();
  capture = serveCapture(host);
});

afterEach(() => {
  cleanup();
  host.uninstall();
  document.body.innerHTML = "";
});

/** The confirm dialog shown: its kind (info, warning, error), title and text. */
function dialog() {
  const box = document.querySelector(".ant-modal-confirm");
  if (box === null) return null;
  const kind = ["info", "warning", "error"].find((name) => box.classList.contains(`ant-modal-confirm-${name}`));
  return {
    kind,
    title: box.querySelector(".ant-modal-confirm-title")?.textContent,
    content: box.querySelector(".ant-modal-confirm-content")?.textContent,
  };
}

const NOT_RESPONDING = "The system keyring is not responding";
const textOf = (element: ReactElement) => render(element).container.textContent;

describe("a capture's notice in the main window", () => {
  it.each([
    ["tooLarge", undefined, { kind: "info", ...TOO_LARGE_DIALOG }],
    ["keyRequired", undefined, { kind: "warning", ...KEY_REQUIRED }],
    ["serverRequired", undefined, { kind: "warning", ...SERVER_REQUIRED }],
    ["keyringUnavailable", NOT_RESPONDING, { kind: "warning", ...keyringUnavailable(NOT_RESPONDING) }],
    ["copyKeystrokeFailed", undefined, { kind: "error", ...wording.copyKeystrokeFailed }],
    ["copyFirst", undefined, { kind: "warning", title: copyFirstOnWayland.title, content: textOf(<StepsContent text={copyFirstOnWayland} />) }],
    ["noTextCaptured", undefined,
      { kind: "warning", title: wording.noTextCaptured.title, content: textOf(<StepsContent text={wording.noTextCaptured} />) }],
    ["noTextSelected", undefined, { kind: "info", ...NO_TEXT_SELECTED }],
    ["windowFailed", undefined, { kind: "error", ...WINDOW_FAILED }],
  ] as const)("%s shows its dialog", async (kind, reason, shown) => {
    renderInApp(<Listener />);
    await waitFor(() => expect(states).not.toBeNull());
    act(() => capture.notice(kind, reason));
    await waitFor(() => expect(dialog()).toEqual(shown));
    // The host brings the window forward and opens the settings; the page asks for neither (it
    // may ask whether the desktop's shortcuts can be set up).
    expect(host.calls.map((call) => call.name).filter((name) => name !== "desktopShortcuts.list")).toEqual(["capture.listen"]);
  });

  it.each([
    ["offers GNOME's setup where it is left to do", true, "missing", true],
    ["offers nothing once it is done", true, "installed", false],
    ["offers nothing where the desktop keeps no shortcuts Parlevo can write", false, "missing", false],
  ] as const)("a capture that could not work %s", async (_case, available, state, offered) => {
    const entry = (shortcut: string) => ({ shortcut, state });
    host.on("desktopShortcuts.list", () => ({
      available,
      capture: entry("CommandOrControl+Shift+G"),
      showAssistant: entry("CommandOrControl+Shift+H"),
      actions: {},
    }));
    host.on("desktopShortcuts.install", () => null);
    renderInApp(<Listener />);
    await waitFor(() => expect(states).not.toBeNull());
    act(() => capture.notice("copyFirst"));
    await waitFor(() => expect(dialog()?.title).toBe(copyFirstOnWayland.title));
    await waitFor(() => expect(host.callsOf("desktopShortcuts.list")).toHaveLength(1));
    const button = () => screen.queryByRole("button", { name: "Set up Ctrl+Shift+G in GNOME" });
    if (!offered) {
      await act(async () => undefined);
      expect(button()).toBeNull();
      expect(screen.queryByRole("button", { name: "Remove the GNOME shortcuts" })).toBeNull();
      return;
    }
    await waitFor(() => expect(button()).not.toBeNull());
    act(() => button()!.click());
    await waitFor(() => expect(host.callsOf("desktopShortcuts.install")).toHaveLength(1));
  });

  it("says for 2 seconds that no floating window is open", async () => {
    renderInApp(<Listener />);
    await waitFor(() => expect(states).not.toBeNull());
    act(() => capture.notice("noFloatingWindow"));
    expect(await screen.findByText(wording.noFloatingWindow)).toBeInTheDocument();
    expect(dialog()).toBeNull();
  });

  it("spells a keyring's reason as a sentence, and leaves out one not given", () => {
    expect(keyringUnavailable(NOT_RESPONDING).content).toContain(`${NOT_RESPONDING}. Make sure`);
    expect(keyringUnavailable("").content).toContain("system keyring. Make sure");
  });

  it("hears a notice the host sends as it answers capture.listen", async () => {
    host.on("capture.listen", () => {
      host.emit({ type: "capture.notice", payload: { kind: "tooLarge" } satisfies CaptureNotice });
      return heldShortcuts();
    });
    renderInApp(<Listener />);
    await waitFor(() => expect(dialog()).toEqual({ kind: "info", ...TOO_LARGE_DIALOG }));
  });

  it("lays out the steps as paragraphs and a numbered list", () => {
    render(<StepsContent text={wording.noTextCaptured} />);
    const { intro, lead, steps } = wording.noTextCaptured;
    expect(screen.getByText(intro).tagName).toBe("P");
    expect(screen.getByText(lead)).toHaveStyle({ marginTop: "12px" });
    const list = screen.getByRole("list");
    expect(list.tagName).toBe("OL");
    expect(list).toHaveStyle({ marginTop: "8px", paddingLeft: "20px" });
    expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toEqual(steps);
  });
});

describe("the shortcuts' states in the main window", () => {
  const formal = (state: "bound" | "held") =>
    heldShortcuts({
      makeFormal:
        state === "bound"
          ? { shortcut: "CommandOrControl+Alt+F", state, holder: "parlevo" }
          : { shortcut: "CommandOrControl+Alt+F", state, reason: "another application holds it", holder: "none" },
    });

  it("are what capture.listen answered, then what each capture.shortcuts says", async () => {
    capture.shortcuts = formal("held");
    renderInApp(<Listener />);
    await waitFor(() => expect(states).toEqual(formal("held")));
    capture.shortcuts = formal("bound");
    act(() => capture.announce());
    expect(states).toEqual(formal("bound"));
  });

  it("keep a change the host sent before its answer to capture.listen was read", async () => {
    host.on("capture.listen", () => {
      host.emit({ type: "capture.shortcuts", payload: formal("bound") });
      return formal("held");
    });
    renderInApp(<Listener />);
    await waitFor(() => expect(host.callsOf("capture.listen")).toHaveLength(1));
    await act(async () => undefined);
    expect(states).toEqual(formal("bound"));
  });

  it("stay unknown when the host cannot say", async () => {
    host.on("capture.listen", () => {
      throw new Error("Operation capture.listen is not available");
    });
    renderInApp(<Listener />);
    await waitFor(() => expect(host.callsOf("capture.listen")).toHaveLength(1));
    await act(async () => undefined);
    expect(states).toBeNull();
  });
});
