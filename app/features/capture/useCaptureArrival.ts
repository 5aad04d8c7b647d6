import { useEffect, useRef, useState } from "react";

import { capture, type CaptureArrival } from "../../lib/host";

/** An action handed over with the text; one object per capture, so the same action handed twice runs twice. */
export interface HandedAction {
  id: string;
}

/** What a capture handed this floating page: its text, and the action a one-key shortcut asked for. */
export interface Arrival {
  text: string;
  action: HandedAction | null;
}

/**
 * The capture this floating page was shown for, or null until it comes. The host hands it over
 * once: as the answer to capture.take when the capture came first (a window made for it), or
 * later as capture.arrived (a spare loaded ahead and waiting). The first one is the page's for good.
 */
export function useCaptureArrival(): Arrival | null {
  const [arrival, setArrival] = useState<Arrival | null>(null);
  // Asked once per page: a second take would find this page already served.
  const taken = useRef<Promise<CaptureArrival | null> | null>(null);
  useEffect(() => {
    let current = true;
    const accept = (given: CaptureArrival | null) => {
      if (!current || given === null) return;
      setArrival((held) => held ?? { text: given.text, action: given.actionId === null ? null : { id: given.actionId } });
    };
    // Listening before asking: an arrival sent in between is not missed.
    const stop = capture.onArrival(accept);
    taken.current ??= capture.take();
    // Not taken: the window stays empty, as for a capture of nothing.
    taken.current.then(accept, () => undefined);
    return () => {
      current = false;
      stop();
    };
  }, []);
  return arrival;
}
