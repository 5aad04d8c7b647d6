import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { CaptureShortcuts, DesktopShortcuts } from "../../lib/host";
import { heldShortcuts, installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { renderInApp } from "../../lib/ui/testing";
import { ActionShortcuts } from "./ActionShortcuts";
import { HOLDER_TEXTS } from "./shortcutHolders";

let host: FakeHost;
let desktop: DesktopShortcuts;

const SET_UP = "Set up Ctrl+Shift+G in GNOME";
const REMOVE = "Remove the GNOME shortcuts";
const FORMAL = "CommandOrControl+Alt+F";

const gnome = (state: "missing" | "installed"): DesktopShortcuts => ({
  available: true,
  capture: { shortcut: "CommandOrControl+Shift+G", state },
  showAssistant: { shortcut: "CommandOrControl+Shift+H", state },
  actions: { makeFormal: { shortcut: FORMAL, state } },
});

beforeEach(() => {
  host = installFakeHost();
  host.on("app.captureRoute", () => "waylandCustomShortcut");
  desktop = gnome("missing");
  host.on("desktopShortcuts.list", () => desktop);
});

afterEach(() => {
  cleanup();
  host.uninstall();
});

function tab(states: CaptureShortcuts) {
  const registrations = { makeFormal: { shortcut: FORMAL, state: "bound" as const, holder: states.actions.makeFormal!.holder } };
  return (
    <ActionShortcuts
      customOptions={[]}
      shortcuts={{ makeFormal: FORMAL }}
      registrations={registrations}
      captureShortcuts={states}
      onChange={() => undefined}
    />
  );
}

const row = (which: string) => document.querySelector(`[data-shortcut="${which}"]`)!;
const actionRow = (id: string) => document.querySelector(`[data-action="${id}"]`)!;

describe("the Shortcuts tab says what holds each shortcut", () => {
  it.each([
    ["Parlevo itself", "parlevo", "x11"],
    ["the portal", "portal", "waylandPortal"],
    ["GNOME's entry", "desktop", "waylandCustomShortcut"],
    ["nothing yet", "none", "waylandCustomShortcut"],
  ] as const)("held by %s", async (_case, holder, route) => {
    host.on("app.captureRoute", () => route);
    // As the host answers: no setup where Parlevo or the portal holds the keys.
    desktop = { ...gnome(holder === "desktop" ? "installed" : "missing"), available: route === "waylandCustomShortcut" };
    const states = heldShortcuts({ makeFormal: { shortcut: FORMAL, state: "bound", holder } }, holder);
    renderInApp(tab(states));
    await waitFor(() => expect(row("capture")).toHaveTextContent(HOLDER_TEXTS.held[holder]));
    expect(row("showAssistant")).toHaveTextContent(HOLDER_TEXTS.held[holder]);
    expect(actionRow("makeFormal")).toHaveTextContent(HOLDER_TEXTS.held[holder]);
    // The claim that GNOME offers the shortcuts portal is gone for good.
    expect(document.body.textContent).not.toMatch(/portal \(GNOME/);
    if (holder === "none") {
      expect(await screen.findByRole("button", { name: SET_UP })).toBeInTheDocument();
      expect(row("capture")).toHaveTextContent(`Click "${SET_UP}".`);
      expect(actionRow("makeFormal")).toHaveTextContent(`Click "${SET_UP}".`);
    } else {
      expect(screen.queryByRole("button", { name: SET_UP })).not.toBeInTheDocument();
    }
  });

  it("sets up GNOME's shortcuts at a click, then offers to take them away", async () => {
    host.on("desktopShortcuts.install", () => (desktop = gnome("installed")));
    host.on("desktopShortcuts.remove", () => (desktop = gnome("missing")));
    renderInApp(tab(heldShortcuts({ makeFormal: { shortcut: FORMAL, state: "bound", holder: "none" } }, "none")));
    fireEvent.click(await screen.findByRole("button", { name: SET_UP }));
    fireEvent.click(await screen.findByRole("button", { name: REMOVE }));
    expect(await screen.findByRole("button", { name: SET_UP })).toBeInTheDocument();
    expect(host.callsOf("desktopShortcuts.install")).toHaveLength(1);
    expect(host.callsOf("desktopShortcuts.remove")).toHaveLength(1);
  });

  it("says why a setup changed nothing", async () => {
    host.on("desktopShortcuts.install", () => {
      throw new Error("GNOME's shortcut settings cannot be changed (they are locked).");
    });
    renderInApp(tab(heldShortcuts({ makeFormal: { shortcut: FORMAL, state: "bound", holder: "none" } }, "none")));
    fireEvent.click(await screen.findByRole("button", { name: SET_UP }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "The GNOME shortcuts were not changed: GNOME's shortcut settings cannot be changed (they are locked).",
    );
  });

  it("names the other entry that holds the keys", async () => {
    desktop = { ...gnome("missing"), capture: { shortcut: "CommandOrControl+Shift+G", state: "conflict", conflict: "Notes" } };
    renderInApp(tab(heldShortcuts({ makeFormal: { shortcut: FORMAL, state: "bound", holder: "none" } }, "none")));
    await waitFor(() => expect(row("capture")).toHaveTextContent('GNOME\'s shortcut "Notes" already uses Ctrl+Shift+G'));
    // The other shortcuts can still be set up.
    expect(screen.getByRole("button", { name: SET_UP })).toBeInTheDocument();
  });
});
