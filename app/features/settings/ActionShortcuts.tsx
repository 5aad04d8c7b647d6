import { Button, Flex, Tag, Typography, theme } from "antd";
import { useEffect, useState, type KeyboardEvent } from "react";

import { protocol, type CaptureShortcuts } from "../../lib/host";
import { allActions, type CustomOption } from "./catalog";
import { commandFor, holderSummary } from "./shortcutHolders";
import { ShortcutsInForce } from "./ShortcutsInForce";
import { canonicalShortcut, displayShortcut, recordKeys, type ShortcutRegistration } from "./shortcutText";
import { useCaptureRoute } from "./useCaptureRoute";
import { useDesktopShortcuts } from "./useDesktopShortcuts";
import { usePausedShortcuts } from "./usePausedShortcuts";

const { Text } = Typography;

const TEXTS = {
  intro:
    "Give an action its own shortcut: select text in any application and press it, and the floating window opens with that action already running.",
  none: "No shortcut",
  record: "Record",
  change: "Change",
  clear: "Clear",
  recording: "Press the keys… (Esc to cancel)",
  paused: "Parlevo's shortcuts are paused while you record.",
  needsModifier: "Hold Ctrl, Alt or Super with the key.",
  unsupported: (key: string) =>
    `Parlevo cannot use "${key}" in a shortcut. Use a letter, a digit, F1 to F24, Space, Tab, Enter, Backspace, Delete, Insert, Home, End, Page Up, Page Down or an arrow key.`,
  capture: (keys: string) => `${keys} is Parlevo's capture shortcut and cannot also run an action.`,
  showAssistant: (keys: string) => `${keys} is Parlevo's shortcut to show the floating window and cannot also run an action.`,
  otherAction: (keys: string, label: string) => `${keys} already runs "${label}".`,
  keptFree: (keys: string, what: string) => `${keys} is ${what} and cannot run an action.`,
  notActive: (reason: string) => `Not active: ${reason}`,
  actionsHeading: "Each action's own shortcut",
};

const MAIN_SHORTCUTS = [
  { shortcut: canonicalShortcut(protocol.captureShortcut), refusal: TEXTS.capture },
  { shortcut: canonicalShortcut(protocol.showAssistantShortcut), refusal: TEXTS.showAssistant },
];

function without<T>(record: Record<string, T>, id: string): Record<string, T> {
  const rest = { ...record };
  delete rest[id];
  return rest;
}

/** Why the host does not hold `registration`'s shortcut, in the user's spelling of it; null when it does. */
function hostRefusal(registration: ShortcutRegistration | undefined): string | null {
  if (registration?.state !== "held" && registration?.state !== "refused") return null;
  return registration.reason.replaceAll(`"${registration.shortcut}"`, displayShortcut(registration.shortcut));
}

export interface ActionShortcutsProps {
  customOptions: readonly CustomOption[];
  /** Action id → shortcut, as stored. */
  shortcuts: Record<string, string>;
  /** What the host last said of each action's shortcut; one it has not said of yet is pending. */
  registrations: Record<string, ShortcutRegistration>;
  /** The host's shortcuts, its own two included; null until it has said. */
  captureShortcuts?: CaptureShortcuts | null;
  onChange: (shortcuts: Record<string, string>) => void;
}

/** A row per action with its own system-wide shortcut, recorded by pressing it. */
export function ActionShortcuts({ customOptions, shortcuts, registrations, captureShortcuts = null, onChange }: ActionShortcutsProps) {
  const { token } = theme.useToken();
  const route = useCaptureRoute();
  const desktop = useDesktopShortcuts(captureShortcuts);
  const [recording, setRecording] = useState<string | null>(null);
  const shortcutsPaused = usePausedShortcuts(recording !== null);
  const [refusals, setRefusals] = useState<Record<string, string>>({});
  // Recorded here and not yet answered by the host: a refusal puts the earlier shortcut back.
  const [awaiting, setAwaiting] = useState<Record<string, { shortcut: string; previous: string | undefined }>>({});
  const actions = allActions(customOptions);

  useEffect(() => {
    for (const [id, { shortcut, previous }] of Object.entries(awaiting)) {
      const registration = registrations[id];
      if (registration?.shortcut !== shortcut || registration.state === "pending") continue;
      setAwaiting((current) => without(current, id));
      const refusal = hostRefusal(registration);
      if (refusal === null) continue;
      setRefusals((current) => ({ ...current, [id]: refusal }));
      onChange(previous === undefined ? without(shortcuts, id) : { ...shortcuts, [id]: previous });
    }
  }, [awaiting, registrations, shortcuts, onChange]);

  const refuse = (id: string, refusal: string) => setRefusals((current) => ({ ...current, [id]: refusal }));

  const onKeyDown = (id: string, event: KeyboardEvent<HTMLElement>) => {
    // The keys are the shortcut's: none may type, move the focus or close the dialog.
    event.preventDefault();
    event.stopPropagation();
    const keys = recordKeys(event.nativeEvent);
    if (keys.kind === "modifiers-only") return;
    setRecording(null);
    if (keys.kind === "escape") return;
    if (keys.kind === "no-modifier") return refuse(id, TEXTS.needsModifier);
    if (keys.kind === "unsupported-key") return refuse(id, TEXTS.unsupported(keys.key));
    if (keys.kind === "kept-free") return refuse(id, TEXTS.keptFree(displayShortcut(keys.shortcut), keys.what));
    const { shortcut } = keys;
    const shown = displayShortcut(shortcut);
    const main = MAIN_SHORTCUTS.find((candidate) => candidate.shortcut === shortcut);
    if (main) return refuse(id, main.refusal(shown));
    const other = actions.find((action) => action.id !== id && shortcuts[action.id] === shortcut);
    if (other) return refuse(id, TEXTS.otherAction(shown, other.label));
    setRefusals((current) => without(current, id));
    if (shortcuts[id] === shortcut) return;
    setAwaiting((current) => ({ ...current, [id]: { shortcut, previous: shortcuts[id] } }));
    onChange({ ...shortcuts, [id]: shortcut });
  };

  const clear = (id: string) => {
    setRefusals((current) => without(current, id));
    onChange(without(shortcuts, id));
  };

  return (
    <Flex vertical gap="middle">
      <ShortcutsInForce states={captureShortcuts} route={route} setup={desktop} />
      <Text strong>{TEXTS.actionsHeading}</Text>
      <Text type="secondary">{TEXTS.intro}</Text>
      {actions.map(({ id, label }) => {
        const shortcut = shortcuts[id];
        const refusal = refusals[id];
        // What the host said of an earlier shortcut of the action is no word on this one.
        const registration = registrations[id]?.shortcut === shortcut ? registrations[id] : undefined;
        const inactive = awaiting[id] === undefined ? hostRefusal(registration) : null;
        const holder =
          awaiting[id] === undefined && registration?.state === "bound" && registration.holder !== undefined
            ? holderSummary({
                holder: registration.holder,
                shortcut: registration.shortcut,
                route,
                command: commandFor({ action: id }),
                desktop: desktop.state,
                entry: desktop.state?.actions[id],
              })
            : null;
        const isRecording = recording === id;
        return (
          <Flex key={id} vertical gap={token.marginXXS} data-action={id}>
            <Flex align="center" gap="small">
              <Text style={{ flex: "0 0 160px" }}>{label}</Text>
              <Flex style={{ flex: 1 }}>
                {shortcut ? <Tag>{displayShortcut(shortcut)}</Tag> : <Text type="secondary">{TEXTS.none}</Text>}
              </Flex>
              <Button
                size="small"
                type={isRecording ? "primary" : "default"}
                aria-label={`Record shortcut for ${label}`}
                onClick={(event) => {
                  // The keys go to the focused button, which not every engine focuses on a click.
                  event.currentTarget.focus();
                  setRecording(isRecording ? null : id);
                }}
                onKeyDown={isRecording ? (event) => onKeyDown(id, event) : undefined}
                onBlur={() => setRecording((current) => (current === id ? null : current))}
              >
                {isRecording ? TEXTS.recording : shortcut ? TEXTS.change : TEXTS.record}
              </Button>
              <Button size="small" aria-label={`Clear shortcut for ${label}`} disabled={!shortcut} onClick={() => clear(id)}>
                {TEXTS.clear}
              </Button>
            </Flex>
            {isRecording && shortcutsPaused ? (
              <Text type="secondary">{TEXTS.paused}</Text>
            ) : refusal !== undefined ? (
              <Text type="danger" role="alert">
                {refusal}
              </Text>
            ) : inactive !== null ? (
              <Text type="warning">{TEXTS.notActive(inactive)}</Text>
            ) : (
              holder !== null && (
                <>
                  <Text type={registration?.holder === "none" ? "warning" : "secondary"}>{holder.held}</Text>
                  {holder.todo !== null && <Text type="secondary">{holder.todo}</Text>}
                </>
              )
            )}
          </Flex>
        );
      })}
    </Flex>
  );
}
