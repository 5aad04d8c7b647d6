import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import type { CaptureRoute } from "../../lib/host";
import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { CaptureRouteInfo } from "./CaptureRouteInfo";

describe("CaptureRouteInfo", () => {
  let host: FakeHost;
  afterEach(() => {
    cleanup();
    host.uninstall();
  });

  it.each<{ route: CaptureRoute | Error; label: string; commands: boolean }>([
    { route: "x11", label: "X11", commands: false },
    { route: "waylandPortal", label: "Wayland: portal shortcut", commands: false },
    { route: "waylandDataControl", label: "Wayland: data control", commands: true },
    { route: "waylandCustomShortcut", label: "Wayland: custom shortcut needed", commands: true },
    { route: new Error("Operation app.captureRoute is not available"), label: "X11", commands: false },
  ])("shows $label, with the commands to bind: $commands", async ({ route, label, commands }) => {
    host = installFakeHost();
    host.on("app.captureRoute", () => {
      if (route instanceof Error) throw route;
      return route;
    });
    render(<CaptureRouteInfo />);
    expect(await screen.findByTestId("capture-route")).toHaveTextContent(label);
    for (const command of ["parlevo --capture", "parlevo --show"]) {
      expect(screen.queryByText(command) !== null).toBe(commands);
    }
    expect(screen.queryByText(/Custom Shortcuts/) !== null).toBe(commands);
  });
});
