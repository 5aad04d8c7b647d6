import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { capture, type CaptureShortcuts } from "../../lib/host";
import type { ShortcutRegistration } from "../settings";
import { showCaptureNotice, type NoticeApis } from "./captureNotices";

/**
 * For the main window: shows the dialog for each capture that ended without text, and returns
 * the states of the shortcuts the host holds (null until it has said).
 */
export function useCaptureNotices(apis: NoticeApis): CaptureShortcuts | null {
  const latest = useRef(apis);
  useLayoutEffect(() => {
    latest.current = apis;
  });
  const [states, setStates] = useState<CaptureShortcuts | null>(null);
  useEffect(() => {
    let current = true;
    // Every event comes after the answer was sent, so one heard first is the newer.
    let heard = false;
    const stopNotices = capture.onNotice((notice) => showCaptureNotice(notice, latest.current));
    const stopStates = capture.onShortcuts((next) => {
      heard = true;
      if (current) setStates(next);
    });
    capture.listen().then(
      (answered) => {
        if (current && !heard) setStates(answered);
      },
      // The shortcuts' states stay unknown; the Shortcuts tab claims nothing about them.
      () => undefined,
    );
    return () => {
      current = false;
      stopNotices();
      stopStates();
    };
  }, []);
  return states;
}

/** What the host said of each action's shortcut, for the Shortcuts tab. */
export function actionRegistrations(states: CaptureShortcuts | null): Record<string, ShortcutRegistration> {
  if (states === null) return {};
  return Object.fromEntries(
    Object.entries(states.actions).map(([id, { shortcut, state, reason, holder }]) => [
      id,
      state === "bound" ? { shortcut, state, holder } : { shortcut, state, reason: reason ?? "", holder },
    ]),
  );
}
