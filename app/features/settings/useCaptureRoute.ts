import { useEffect, useState } from "react";

import { app, type CaptureRoute } from "../../lib/host";

/** Which way captures work in this session; null until the host has said. */
export function useCaptureRoute(): CaptureRoute | null {
  const [route, setRoute] = useState<CaptureRoute | null>(null);
  useEffect(() => {
    let current = true;
    app.captureRoute().then(
      (answer) => current && setRoute(answer),
      // An older host without the question is an X11 one.
      () => current && setRoute("x11"),
    );
    return () => {
      current = false;
    };
  }, []);
  return route;
}

/** Where Parlevo itself holds system-wide shortcuts, so an action's own shortcut can fire. */
export const holdsShortcuts = (route: CaptureRoute) => route === "x11" || route === "waylandPortal";
