import { useEffect, useRef } from "react";

import { app } from "./app";

/** Runs `handler` on each of the application's own events `event` while the component is mounted. */
export function useAppEvent(event: string, handler: () => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => app.listen(event, () => latest.current()), [event]);
}
