import { App as AntApp } from "antd";

import {
  FloatingAssistant,
  FloatingAssistantPreview,
  useCaptureShortcuts,
  useHandoff,
  useHandoffArrivals,
} from "../../features/capture";
import { useSettings } from "../../features/settings";
import { useTokenStats } from "../../features/usage";
import { useShownOnce } from "../../lib/ui/useShownOnce";

// The main window answers the shortcuts; these bindings find them taken and stay idle.
const noSettingsDialog = () => undefined;

/**
 * A floating window may be loaded long before a capture and kept out of sight:
 * its text, settings, key and ledger are read when a capture hands its text
 * over (the host shows the window right after) or, at the latest, when it is
 * first shown, so they are those of that moment. Until then it asks the host
 * for nothing and only readies what it will show. A later hand-off while still
 * out of sight draws the window anew with that capture's text.
 */
export function FloatingWindow() {
  const shown = useShownOnce();
  const arrivals = useHandoffArrivals();
  if (!shown && arrivals === 0) return <FloatingAssistantPreview />;
  return <FloatingSession key={arrivals} />;
}

function FloatingSession() {
  const settingsStore = useSettings();
  const usage = useTokenStats();
  const { modal, message } = AntApp.useApp();
  useCaptureShortcuts({ settledSettings: settingsStore.settled, openSettings: noSettingsDialog, modal, message });
  const captured = useHandoff();
  return (
    <FloatingAssistant captured={captured} settled={settingsStore.settled} settings={settingsStore.settings} usage={usage} />
  );
}
