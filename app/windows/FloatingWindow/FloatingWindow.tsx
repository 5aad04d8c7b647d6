import { memo, useLayoutEffect, useRef, useState, type CSSProperties } from "react";

import { FloatingAssistant, useCaptureArrival, type Arrival, type FloatingAssistantProps } from "../../features/capture";
import { defaultSettings, useSettings } from "../../features/settings";
import { emptyStats, formatCost, formatTokens, useTokenStats } from "../../features/usage";
import { useShownOnce } from "../../lib/ui/useShownOnce";

// What the assistant shows, empty, before a session has begun.
const EMPTY: FloatingAssistantProps = {
  captured: "",
  settings: defaultSettings(),
  usage: { stats: emptyStats(), resetStats: async () => undefined, formatCost, formatTokens },
};

const OUT_OF_SIGHT: CSSProperties = { position: "fixed", inset: 0, visibility: "hidden", pointerEvents: "none" };

/**
 * A floating window may be loaded long before a capture and kept out of sight:
 * its settings and ledger are read when the host hands it the capture's text
 * (as it shows the window) or, at the latest, when it is first shown, so they
 * are those of that moment. Until then it asks the host only for its capture
 * and lays out the assistant, empty and hidden from everyone; the session only
 * fills that same assistant in, so the text, which comes as the window appears,
 * costs an update instead of a new tree.
 */
export function FloatingWindow() {
  const shown = useShownOnce();
  const arrival = useCaptureArrival();
  const [session, setSession] = useState<FloatingAssistantProps | null>(null);
  const hidden = session === null;
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    // Laid out ahead, styles and fonts resolved, the show costs little more than the text.
    if (hidden) box.current?.getBoundingClientRect();
  }, [hidden]);
  return (
    <>
      {(shown || arrival !== null) && <FloatingSession arrival={arrival} onChange={setSession} />}
      <div ref={box} aria-hidden={hidden || undefined} style={hidden ? OUT_OF_SIGHT : undefined}>
        <FloatingAssistant {...(session ?? EMPTY)} />
      </div>
    </>
  );
}

/**
 * Reads the session's settings and ledger and hands them to the assistant with the capture once
 * the host has sent the settings, so a handed action finds the user's own options; draws nothing itself.
 */
const FloatingSession = memo(function FloatingSession({
  arrival,
  onChange,
}: {
  arrival: Arrival | null;
  onChange: (view: FloatingAssistantProps) => void;
}) {
  const { settings, loaded, addCustomOption } = useSettings();
  const usage = useTokenStats();
  const captured = arrival?.text ?? "";
  const action = arrival?.action ?? null;
  useLayoutEffect(() => {
    if (loaded) onChange({ captured, action, settings, usage, onAddCustomOption: addCustomOption });
  }, [onChange, loaded, captured, action, settings, usage, addCustomOption]);
  return null;
});
