import { App as AntApp, Divider, Layout, Space, Typography, theme } from "antd";
import { useEffect, useMemo, useState } from "react";

import { ledger, protocol, useAppEvent, type EnhancePrompt } from "../../lib/host";
import { wording } from "../../lib/wording";
import { OnceOpened } from "../../lib/ui/OnceOpened";
import { AboutModal } from "../../features/about";
import { actionRegistrations, useCaptureNotices, useSetupNotice } from "../../features/capture";
import {
  EnhancementButtons,
  InstructionField,
  ResultDisplay,
  TextInput,
  useEnhance,
  type AutoCopyState,
} from "../../features/enhance";
import { COMPATIBLE_PROVIDER, SettingsModal, keyInForce, useSettings, type SettingsSnapshot } from "../../features/settings";
import { UsageView, useTokenStats, type UsageEntry } from "../../features/usage";
import { MainFooter } from "./MainFooter";
import { MainHeader } from "./MainHeader";

const KEY_REQUIRED = { title: "API Key Required", content: "Please configure your API key in settings." };
const SERVER_REQUIRED = { title: "Server Required", content: "Please connect your OpenAI-compatible server in settings." };

/** What must be set before a request can leave: a key, or for the user's own server its address. */
function missingSetup(state: SettingsSnapshot): typeof KEY_REQUIRED | null {
  const { settings } = state;
  if (settings.provider === COMPATIBLE_PROVIDER) return settings.compatible.baseUrl.trim() === "" ? SERVER_REQUIRED : null;
  return keyInForce(state).stored ? null : KEY_REQUIRED;
}

export function MainWindow() {
  const settingsStore = useSettings();
  const { settings } = settingsStore;
  const { stats, formatCost, formatTokens } = useTokenStats();
  const { enhance: send, cancel, loading, error, partial } = useEnhance();
  const { modal, message } = AntApp.useApp();
  const { token } = theme.useToken();

  const [inputText, setInputText] = useState("");
  const [resultText, setResultText] = useState("");
  // What the shown result was made from: the field may change after the request left.
  const [sentText, setSentText] = useState("");
  const [autoCopy, setAutoCopy] = useState<AutoCopyState>("pending");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [usageOpen, setUsageOpen] = useState(false);
  const [lastUsage, setLastUsage] = useState<UsageEntry | null>(null);

  const setup = useSetupNotice(modal);
  const openSettings = () => setup.whenClear(() => setSettingsOpen(true));
  // The host runs the capture; this window says why one ended without text, and the host opens
  // the settings where they are what is missing.
  const captureShortcuts = useCaptureNotices({ modal, message, setup });
  const shortcutRegistrations = useMemo(() => actionRegistrations(captureShortcuts), [captureShortcuts]);
  // The hint names the capture's keys only when something makes them reach Parlevo.
  const keyCaps = captureShortcuts === null ? null : captureShortcuts.capture.holder === "none" ? "none" : wording.headerKeyCaps;
  useAppEvent(protocol.openSettingsEvent, openSettings);

  // Escape stops a running request (with none, it does nothing); a dialog that is open takes the key first.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented) cancel();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [cancel]);

  const enhance = async (prompt: EnhancePrompt) => {
    if (inputText.trim() === "") return;
    // A press before the host sent the settings waits for them rather than asking for a key.
    const missing = missingSetup(await settingsStore.settled());
    if (missing) {
      setup.show(missing);
      openSettings();
      return;
    }
    // A provider's failure reaches the user through `error`.
    const sent = inputText;
    // The clipboard may have changed since the last result was copied: a cancelled request brings it back unclaimed.
    setAutoCopy("pending");
    const outcome = await send({
      ...prompt,
      text: sent,
      onAnswer: ({ text, usage }) => {
        setSentText(sent);
        setResultText(text);
        setAutoCopy("pending");
        setLastUsage(usage);
      },
    });
    if (outcome === "copied") setAutoCopy("copied");
    if (outcome === "not-copied") setAutoCopy("failed");
  };

  const exportUsage = async () => {
    const saved = await ledger.exportCsv();
    if (saved !== null) message.success(`Usage saved to ${saved}`);
  };

  const showResult = resultText !== "" || loading || Boolean(error);

  return (
    <Layout className="app-container">
      <MainHeader
        keyCaps={keyCaps}
        stats={stats}
        formatCost={formatCost}
        formatTokens={formatTokens}
        onOpenAbout={() => setAboutOpen(true)}
        onOpenSettings={openSettings}
        onOpenUsage={() => setUsageOpen(true)}
      />
      <Layout.Content className="app-content">
        <Space orientation="vertical" size="small" className="content-space">
          <TextInput value={inputText} onChange={setInputText} />
          <div style={{ marginTop: token.margin }}>
            <EnhancementButtons
              onEnhance={(actionId) => void enhance({ actionId })}
              customOptions={settings.customOptions}
              disabled={inputText.trim() === "" || loading}
            />
          </div>
          <InstructionField
            onRun={(instruction) => void enhance({ instruction })}
            busy={loading}
            customOptions={settings.customOptions}
            onAddCustomOption={settingsStore.addCustomOption}
            notify={message}
          />
          {showResult && (
            <>
              <Divider />
              <Typography.Title level={5} className="section-title">
                ✨ Enhanced Result
              </Typography.Title>
              <ResultDisplay
                result={resultText}
                original={sentText}
                loading={loading}
                error={error}
                usage={lastUsage}
                formatCost={formatCost}
                formatTokens={formatTokens}
                autoCopy={autoCopy}
                onCancel={cancel}
                partial={partial}
              />
            </>
          )}
        </Space>
      </Layout.Content>
      <MainFooter />
      <OnceOpened open={settingsOpen}>
        <SettingsModal
          open={settingsOpen}
          onClose={() => setSettingsOpen(false)}
          settings={settings}
          keys={settingsStore.keys}
          onSave={settingsStore.updateSettings}
          onSetKey={settingsStore.setKey}
          onClearKey={settingsStore.clearKey}
          onAddCustomOption={settingsStore.addCustomOption}
          onUpdateCustomOption={settingsStore.updateCustomOption}
          onDeleteCustomOption={settingsStore.deleteCustomOption}
          maxCustomOptions={settingsStore.maxCustomOptions}
          shortcutRegistrations={shortcutRegistrations}
          captureShortcuts={captureShortcuts}
          onOpenUsage={() => setUsageOpen(true)}
        />
      </OnceOpened>
      <OnceOpened open={usageOpen}>
        <UsageView
          open={usageOpen}
          onClose={() => setUsageOpen(false)}
          stats={stats}
          formatCost={formatCost}
          formatTokens={formatTokens}
          onExport={exportUsage}
        />
      </OnceOpened>
      <OnceOpened open={aboutOpen}>
        <AboutModal open={aboutOpen} onClose={() => setAboutOpen(false)} />
      </OnceOpened>
    </Layout>
  );
}
