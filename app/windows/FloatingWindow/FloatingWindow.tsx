import { App as AntApp } from "antd";
import { memo, useLayoutEffect, useRef, useState, type CSSProperties } from "react";

import {
  FloatingAssistant,
  useCaptureShortcuts,
  useHandoff,
  useHandoffAction,
  useHandoffArrivals,
  type FloatingAssistantProps,
} from "../../features/capture";
import { defaultSettings, useSettings } from "../../features/settings";
import { emptyStats, formatCost, formatTokens, useTokenStats } from "../../features/usage";
import { useShownOnce } from "../../lib/ui/useShownOnce";

// The main window answers the shortcuts; these bindings find them taken and stay idle.
const noSettingsDialog = () => undefined;

// What the assistant shows, empty, before a session has begun.
const EMPTY: FloatingAssistantProps = {
  captured: "",
  settings: defaultSettings(),
  usage: { stats: emptyStats(), resetStats: async () => undefined, formatCost, formatTokens },
};

const OUT_OF_SIGHT: CSSProperties = { position: "fixed", inset: 0, visibility: "hidden", pointerEvents: "none" };

/**
 * A floating window may be loaded long before a capture and kept out of sight:
 * its text, settings and ledger are read when a capture hands its text
 * over (the host shows the window right after) or, at the latest, when it is
 * first shown, so they are those of that moment. Until then it asks the host
 * for nothing and lays out the assistant, empty and hidden from everyone; the
 * session only fills that same assistant in, so the hand-off, which comes as
 * the window appears, costs an update instead of a new tree. A later hand-off
 * while still out of sight starts the session anew with that capture's text.
 */
export function FloatingWindow() {
  const shown = useShownOnce();
  const arrivals = useHandoffArrivals();
  const [session, setSession] = useState<FloatingAssistantProps | null>(null);
  const hidden = session === null;
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    // Laid out ahead, styles and fonts resolved, the show costs little more than the text.
    if (hidden) box.current?.getBoundingClientRect();
  }, [hidden]);
  return (
    <>
      {(shown || arrivals > 0) && <FloatingSession key={arrivals} onChange={setSession} />}
      <div ref={box} aria-hidden={hidden || undefined} style={hidden ? OUT_OF_SIGHT : undefined}>
        <FloatingAssistant {...(session ?? EMPTY)} />
      </div>
    </>
  );
}

/**
 * Reads the session's text, settings and ledger and hands them to the assistant once the host
 * has sent the settings, so a handed action finds the user's own options; draws nothing itself.
 */
const FloatingSession = memo(function FloatingSession({ onChange }: { onChange: (view: FloatingAssistantProps) => void }) {
  const { settled, settings, loaded } = useSettings();
  const usage = useTokenStats();
  const { modal, message } = AntApp.useApp();
  useCaptureShortcuts({ settledSettings: settled, openSettings: noSettingsDialog, modal, message });
  const captured = useHandoff();
  const action = useHandoffAction();
  useLayoutEffect(() => {
    if (loaded) onChange({ captured, action, settings, usage });
  }, [onChange, loaded, captured, action, settings, usage]);
  return null;
});
