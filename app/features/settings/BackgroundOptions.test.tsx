import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";

import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { BackgroundOptions } from "./BackgroundOptions";

describe("BackgroundOptions", () => {
  let host: FakeHost;
  let kept: { keepRunning: boolean; startAtLogin: boolean };
  beforeEach(() => {
    host = installFakeHost();
    kept = { keepRunning: true, startAtLogin: false };
    host.on("background.get", () => kept);
    host.on("background.set", (changes) => (kept = { ...kept, ...changes }));
  });
  afterEach(() => {
    cleanup();
    host.uninstall();
  });

  it("shows what the host keeps and changes one option at a time", async () => {
    render(<BackgroundOptions />);
    const keepRunning = screen.getByRole("switch", { name: "Keep running in the background" });
    const atLogin = screen.getByRole("switch", { name: "Start at login" });
    await waitFor(() => expect(keepRunning).toBeChecked());
    expect(atLogin).not.toBeChecked();

    fireEvent.click(atLogin);
    await waitFor(() => expect(atLogin).toBeChecked());
    expect(host.callsOf("background.set").map((call) => call.args)).toEqual([{ startAtLogin: true }]);
  });

  it("shows start at login off and unavailable while Parlevo does not keep running in the background", async () => {
    kept = { keepRunning: true, startAtLogin: true };
    // As the host does: the login item goes with running in the background.
    host.on("background.set", (changes) => (kept = { ...kept, ...changes, ...(changes.keepRunning === false && { startAtLogin: false }) }));
    render(<BackgroundOptions />);
    const keepRunning = screen.getByRole("switch", { name: "Keep running in the background" });
    const atLogin = screen.getByRole("switch", { name: "Start at login" });
    await waitFor(() => expect(atLogin).toBeChecked());

    fireEvent.click(keepRunning);
    await waitFor(() => expect(atLogin).toBeDisabled());
    expect(atLogin).not.toBeChecked();
    expect(screen.getByText('Turn on "Keep running in the background" to start Parlevo when you log in.')).toBeInTheDocument();

    // Back on, it is the user's to turn on again.
    fireEvent.click(keepRunning);
    await waitFor(() => expect(atLogin).toBeEnabled());
    expect(atLogin).not.toBeChecked();
    fireEvent.click(atLogin);
    await waitFor(() => expect(atLogin).toBeChecked());
    expect(host.callsOf("background.set").map((call) => call.args)).toEqual([
      { keepRunning: false },
      { keepRunning: true },
      { startAtLogin: true },
    ]);
  });

  it("says why a change was refused and shows what is still kept", async () => {
    host.on("background.set", () => {
      throw new Error("The login item could not be written: disk full");
    });
    render(<BackgroundOptions />);
    const atLogin = screen.getByRole("switch", { name: "Start at login" });
    await waitFor(() => expect(atLogin).toBeEnabled());
    fireEvent.click(atLogin);
    expect(await screen.findByText("The login item could not be written: disk full")).toBeInTheDocument();
    expect(atLogin).not.toBeChecked();
  });
});
