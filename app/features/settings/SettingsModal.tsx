import { Button, Flex, Modal, Tabs, Typography, theme } from "antd";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import type { CaptureShortcuts } from "../../lib/host";
import { ActionShortcuts } from "./ActionShortcuts";
import { ApiTab, type SaveProgress } from "./ApiTab";
import { GeneralTab } from "./GeneralTab";
import { OptionsTab } from "./OptionsTab";
import type { ProviderId } from "./providers";
import type { ShortcutRegistration } from "./shortcutText";
import type { KeyState, Settings, SettingsChanges } from "./store";

const { Text } = Typography;

const SAVED_MARK_MS = 2000;

type SaveStatus = "saving" | "saved" | null;

export interface SettingsModalProps {
  open: boolean;
  onClose: () => void;
  settings: Settings;
  /** What the host says about each provider's key. */
  keys: Record<ProviderId, KeyState>;
  /** Each of these rejects with the host's sentence when it refused the change. */
  onSave: (changes: SettingsChanges) => Promise<void>;
  onSetKey: (provider: ProviderId, key: string) => Promise<void>;
  onClearKey: (provider: ProviderId) => Promise<void>;
  /** False when the user already has the most options allowed. */
  onAddCustomOption: (option: { label: string; prompt: string }) => Promise<boolean>;
  onUpdateCustomOption: (id: string, changes: { label: string; prompt: string }) => Promise<void>;
  onDeleteCustomOption: (id: string) => Promise<void>;
  maxCustomOptions: number;
  /** What the host answered for each action's own shortcut. */
  shortcutRegistrations?: Record<string, ShortcutRegistration>;
  /** The host's shortcuts and what holds each; null until it has said. */
  captureShortcuts?: CaptureShortcuts | null;
  /** Opens the usage view; none: no way there from here. */
  onOpenUsage?: () => void;
}

const NO_REGISTRATIONS: Record<string, ShortcutRegistration> = {};

/** "Saving..." while an edit waits, "✓ Saved" for a while once the host has it. */
function useSaveStatus(): [SaveStatus, SaveProgress] {
  const [status, setStatus] = useState<SaveStatus>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);
  const progress = useMemo<SaveProgress>(
    () => ({
      saving: () => setStatus("saving"),
      saved: () => {
        setStatus("saved");
        const timer = setTimeout(() => {
          timers.current.delete(timer);
          setStatus(null);
        }, SAVED_MARK_MS);
        timers.current.add(timer);
      },
      failed: () => setStatus(null),
    }),
    [],
  );
  return [status, progress];
}

export function SettingsModal({
  open,
  onClose,
  settings,
  keys,
  onSave,
  onSetKey,
  onClearKey,
  onAddCustomOption,
  onUpdateCustomOption,
  onDeleteCustomOption,
  maxCustomOptions,
  shortcutRegistrations = NO_REGISTRATIONS,
  captureShortcuts = null,
  onOpenUsage,
}: SettingsModalProps) {
  const { token } = theme.useToken();
  const [saveStatus, progress] = useSaveStatus();
  const onSaveRef = useRef(onSave);
  onSaveRef.current = onSave;
  const saveActionShortcuts = useCallback(
    (actionShortcuts: Record<string, string>) =>
      void onSaveRef.current({ actionShortcuts }).catch((failure: unknown) => {
        console.error("[settings] The action shortcuts were not saved:", failure);
      }),
    [],
  );

  return (
    <Modal
      title={
        <Flex align="center" gap="small">
          <span>Settings</span>
          {saveStatus === "saving" && (
            <Text type="secondary" style={{ fontSize: token.fontSizeSM, fontWeight: "normal" }}>
              Saving...
            </Text>
          )}
          {saveStatus === "saved" && (
            <Text style={{ fontSize: token.fontSizeSM, fontWeight: "normal", color: token.colorSuccessText }}>✓ Saved</Text>
          )}
        </Flex>
      }
      open={open}
      onCancel={onClose}
      footer={null}
      width={800}
      // Rendered while closed too, so the form holds the settings from the start. Only this
      // dialog may do so: a force-rendered dialog stays in the toolkit's Escape stack, and one
      // mounted later would sit above any dialog that is really open.
      forceRender
    >
      <Tabs
        tabBarExtraContent={
          onOpenUsage && (
            <Button type="link" onClick={onOpenUsage}>
              Usage
            </Button>
          )
        }
        items={[
          {
            key: "api",
            label: "API Configuration",
            children: (
              <ApiTab
                open={open}
                settings={settings}
                keys={keys}
                onSave={onSave}
                onSetKey={onSetKey}
                onClearKey={onClearKey}
                progress={progress}
              />
            ),
          },
          {
            key: "options",
            label: "Enhancement Options",
            children: (
              <OptionsTab
                settings={settings}
                onSave={onSave}
                onAddCustomOption={onAddCustomOption}
                onUpdateCustomOption={onUpdateCustomOption}
                onDeleteCustomOption={onDeleteCustomOption}
                maxCustomOptions={maxCustomOptions}
              />
            ),
          },
          {
            key: "shortcuts",
            label: "Shortcuts",
            children: (
              <ActionShortcuts
                customOptions={settings.customOptions}
                shortcuts={settings.actionShortcuts}
                registrations={shortcutRegistrations}
                captureShortcuts={captureShortcuts}
                onChange={saveActionShortcuts}
              />
            ),
          },
          { key: "general", label: "General", children: <GeneralTab captureShortcuts={captureShortcuts} /> },
        ]}
      />
    </Modal>
  );
}
