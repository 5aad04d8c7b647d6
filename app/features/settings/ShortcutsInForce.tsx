import { Button, Flex, Tag, Typography } from "antd";

import type { CaptureRoute, CaptureShortcuts } from "../../lib/host";
import { HOLDER_TEXTS, anyInstalled, commandFor, holderSummary, setUpButtonText, setUpLeft } from "./shortcutHolders";
import { displayShortcut } from "./shortcutText";
import type { DesktopShortcutSetup } from "./useDesktopShortcuts";

const { Text } = Typography;

/**
 * GNOME's one-click setup of Parlevo's shortcuts, and taking them away again (unless `setUpOnly`);
 * nothing where neither applies.
 */
export function GnomeShortcutSetup({ setup, setUpOnly = false }: { setup: DesktopShortcutSetup; setUpOnly?: boolean }) {
  const { state, busy, problem, install, remove } = setup;
  const offered = setUpLeft(state);
  const removable = !setUpOnly && anyInstalled(state);
  if (state === null || (!offered && !removable && problem === null)) return null;
  return (
    <Flex vertical gap="small" data-testid="gnome-setup">
      {offered && <Text type="secondary">{HOLDER_TEXTS.setUpHint}</Text>}
      <Flex gap="small" wrap>
        {offered && (
          <Button type="primary" loading={busy} onClick={install}>
            {setUpButtonText(state.capture.shortcut)}
          </Button>
        )}
        {removable && (
          <Button loading={busy} onClick={remove}>
            {HOLDER_TEXTS.remove}
          </Button>
        )}
      </Flex>
      {problem !== null && (
        <Text type="danger" role="alert">
          {HOLDER_TEXTS.failed(problem)}
        </Text>
      )}
    </Flex>
  );
}

export interface ShortcutsInForceProps {
  /** The host's shortcuts; null until it has said. */
  states: CaptureShortcuts | null;
  route: CaptureRoute | null;
  setup: DesktopShortcutSetup;
}

/** What makes the capture's and the floating window's shortcuts reach Parlevo here, and what is left to do. */
export function ShortcutsInForce({ states, route, setup }: ShortcutsInForceProps) {
  if (states === null) return null;
  const rows = [
    { which: "capture", label: HOLDER_TEXTS.capture, state: states.capture, entry: setup.state?.capture },
    { which: "showAssistant", label: HOLDER_TEXTS.showAssistant, state: states.showAssistant, entry: setup.state?.showAssistant },
  ] as const;
  return (
    <Flex vertical gap="small">
      {rows.map(({ which, label, state, entry }) => {
        const { held, todo } = holderSummary({
          holder: state.holder,
          shortcut: state.shortcut,
          route,
          command: commandFor(which),
          desktop: setup.state,
          entry,
        });
        return (
          <Flex key={which} vertical data-shortcut={which}>
            <Flex align="center" gap="small">
              <Tag>{displayShortcut(state.shortcut)}</Tag>
              <Text>{label}</Text>
            </Flex>
            <Text type={state.holder === "none" ? "warning" : "secondary"}>{held}</Text>
            {todo !== null && <Text type="secondary">{todo}</Text>}
          </Flex>
        );
      })}
      <GnomeShortcutSetup setup={setup} />
    </Flex>
  );
}
