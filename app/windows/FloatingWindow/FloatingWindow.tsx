import { App as AntApp } from "antd";

import { FloatingAssistant, useCaptureShortcuts } from "../../features/capture";
import { useSettings } from "../../features/settings";
import { useTokenStats } from "../../features/usage";

// The main window answers the shortcuts; these bindings find them taken and stay idle.
const noSettingsDialog = () => undefined;

export function FloatingWindow() {
  const settingsStore = useSettings();
  const usage = useTokenStats();
  const { modal, message } = AntApp.useApp();
  useCaptureShortcuts({ settledSettings: settingsStore.settled, openSettings: noSettingsDialog, modal, message });
  return <FloatingAssistant settingsStore={settingsStore} usage={usage} />;
}
