import { useMemo, useRef } from "react";

import type { ModalApi } from "./captureNotices";

export interface SetupNotice {
  /** Warns that the settings lack something (a key, a server); its OK button has the focus. */
  show(text: { title: string; content: string }): void;
  /** Runs `then` at once, or once every such warning showing is dismissed. */
  whenClear(then: () => void): void;
}

/**
 * For the main window: the warning that a request cannot leave until the settings are complete,
 * and the settings that go with it. The settings open once the warning is dismissed rather than
 * beneath it: a dialog opened after it takes the focus from its OK button, and Enter would then
 * go to the settings instead of dismissing it.
 */
export function useSetupNotice(modal: ModalApi): SetupNotice {
  const pending = useRef({ showing: 0, waiting: [] as (() => void)[] });
  return useMemo(
    () => ({
      show(text) {
        pending.current.showing += 1;
        modal.warning({
          ...text,
          afterClose: () => {
            const state = pending.current;
            state.showing -= 1;
            if (state.showing > 0) return;
            const waiting = state.waiting;
            state.waiting = [];
            for (const then of waiting) then();
          },
        });
      },
      whenClear(then) {
        if (pending.current.showing > 0) pending.current.waiting.push(then);
        else then();
      },
    }),
    [modal],
  );
}
