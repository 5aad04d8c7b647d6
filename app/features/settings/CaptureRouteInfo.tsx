import { Flex, Typography } from "antd";

import type { CaptureRoute, CaptureShortcuts } from "../../lib/host";
import { commandFor } from "./shortcutHolders";
import { ShortcutsInForce } from "./ShortcutsInForce";
import { holdsShortcuts, useCaptureRoute } from "./useCaptureRoute";
import { useDesktopShortcuts } from "./useDesktopShortcuts";

const { Text, Paragraph } = Typography;

const ROUTE_LABELS: Record<CaptureRoute, string> = {
  x11: "X11",
  waylandDataControl: "Wayland: data control",
  waylandPortal: "Wayland: portal shortcut",
  waylandCustomShortcut: "Wayland: custom shortcut needed",
};

const ROUTE_HELP: Record<CaptureRoute, string> = {
  x11: "Parlevo holds its shortcuts itself and reads the selection directly.",
  waylandDataControl:
    "Parlevo reads the selection directly, but this desktop does not let it hold a shortcut: the desktop itself must run the commands below on your keys.",
  waylandPortal:
    "Your desktop holds Parlevo's shortcuts; you can change them in its keyboard shortcut settings.",
  waylandCustomShortcut:
    "This desktop lets Parlevo neither hold a shortcut nor read the selection directly: the desktop itself must run the commands below on your keys.",
};

export const BIND_COMMANDS = [
  { command: commandFor("capture"), does: "Enhance the selected text (Ctrl+Shift+G)" },
  { command: commandFor("showAssistant"), does: "Show the floating assistant (Ctrl+Shift+H)" },
  { command: commandFor({ action: "ID" }), does: "Run one action on the selected text (the Shortcuts tab names each action's command)" },
] as const;

const WHERE_TO_BIND = [
  { desktop: "GNOME", where: "Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts" },
  { desktop: "KDE Plasma", where: "System Settings → Shortcuts → Add New → Command or Script" },
  { desktop: "sway", where: "bindsym Ctrl+Shift+g exec parlevo --capture in ~/.config/sway/config" },
] as const;

/**
 * Which way captures work in this session and what holds Parlevo's shortcuts (`states`, null
 * until the host has said), so a user can tell why one does not work and what to do.
 */
export function CaptureRouteInfo({ states = null }: { states?: CaptureShortcuts | null }) {
  const route = useCaptureRoute();
  const desktop = useDesktopShortcuts(states);

  if (route === null) return null;
  return (
    <Flex vertical gap="small">
      <Text>
        <Text strong>Capture route: </Text>
        <Text data-testid="capture-route">{ROUTE_LABELS[route]}</Text>
      </Text>
      <Text type="secondary">{ROUTE_HELP[route]}</Text>
      <ShortcutsInForce states={states} route={route} setup={desktop} />
      {!holdsShortcuts(route) && (
        <>
          <ul style={{ margin: 0 }}>
            {BIND_COMMANDS.map(({ command, does }) => (
              <li key={command}>
                <Text code copyable>
                  {command}
                </Text>{" "}
                <Text type="secondary">{does}</Text>
              </li>
            ))}
          </ul>
          <Paragraph type="secondary" style={{ marginBottom: 0 }}>
            Where to bind them:
          </Paragraph>
          <ul style={{ margin: 0 }}>
            {WHERE_TO_BIND.map(({ desktop, where }) => (
              <li key={desktop}>
                <Text strong>{desktop}:</Text> <Text type="secondary">{where}</Text>
              </li>
            ))}
          </ul>
        </>
      )}
    </Flex>
  );
}
