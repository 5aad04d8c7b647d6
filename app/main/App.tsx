import { App as AntApp, Divider, Layout, Space, Typography, theme } from "antd";
import { useState } from "react";

import {
  FloatingAssistant,
  captureSelectedText,
  showFloatingAssistant,
  useGlobalShortcut,
} from "../capture";
import { clipboard, currentWindowLabel } from "../host";
import { wording } from "../platform/wording";
import { effectiveModel, useEnhancementApi, useSettings, useTokenStats, type UsageEntry } from "../services";
import { AboutModal } from "./AboutModal";
import { EnhancementButtons } from "./EnhancementButtons";
import { MainFooter } from "./MainFooter";
import { MainHeader } from "./MainHeader";
import { ResultDisplay, type AutoCopyState } from "./ResultDisplay";
import { SettingsModal } from "./SettingsModal";
import { TextInput } from "./TextInput";

export function App() {
  const [floatingMode] = useState(() => currentWindowLabel() === "floating");
  const settingsStore = useSettings();
  const { settings } = settingsStore;
  const { callAPI, loading, error } = useEnhancementApi(settings);
  const { stats, addUsage, formatCost, formatTokens } = useTokenStats();
  const { modal, message } = AntApp.useApp();
  const { token } = theme.useToken();

  const [inputText, setInputText] = useState("");
  const [resultText, setResultText] = useState("");
  const [autoCopy, setAutoCopy] = useState<AutoCopyState>("pending");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [lastUsage, setLastUsage] = useState<UsageEntry | null>(null);

  const openSettings = () => setSettingsOpen(true);
  useGlobalShortcut("CommandOrControl+Shift+G", () =>
    captureSelectedText({ settledSettings: settingsStore.settled, openSettings, modal, message }),
  );
  useGlobalShortcut("CommandOrControl+Shift+H", () => showFloatingAssistant({ modal, message }));

  if (floatingMode) return <FloatingAssistant />;

  const enhance = async (prompt: string) => {
    if (inputText.trim() === "") return;
    if (settings.apiKey === "") {
      modal.warning({
        title: "API Key Required",
        content: "Please configure your API key in settings.",
        okText: "OK",
      });
      setSettingsOpen(true);
      return;
    }
    let text: string;
    try {
      const result = await callAPI(inputText, prompt);
      text = result.text;
      setResultText(text);
      setAutoCopy("pending");
      if (result.usage) {
        const model = effectiveModel(settings.provider, settings.modelName);
        setLastUsage(addUsage(settings.provider, model, result.usage.promptTokens, result.usage.completionTokens) ?? null);
      }
    } catch {
      // The provider's message reaches the user through `error`.
      return;
    }
    try {
      await clipboard.writeText(text);
      setAutoCopy("copied");
    } catch {
      setAutoCopy("failed");
    }
  };

  const showResult = resultText !== "" || loading || Boolean(error);

  return (
    <Layout className="app-container">
      <MainHeader
        keyCaps={wording.headerKeyCaps}
        stats={stats}
        formatCost={formatCost}
        formatTokens={formatTokens}
        onOpenAbout={() => setAboutOpen(true)}
        onOpenSettings={openSettings}
      />
      <Layout.Content className="app-content">
        <Space orientation="vertical" size="small" className="content-space">
          <TextInput value={inputText} onChange={setInputText} />
          <div style={{ marginTop: token.margin }}>
            <EnhancementButtons
              onEnhance={(_key, prompt) => void enhance(prompt)}
              onCustomEnhance={(prompt) => void enhance(prompt)}
              customOptions={settings.customOptions}
              disabled={inputText.trim() === "" || loading}
            />
          </div>
          {showResult && (
            <>
              <Divider />
              <Typography.Title level={5} className="section-title">
                ✨ Enhanced Result
              </Typography.Title>
              <ResultDisplay
                result={resultText}
                loading={loading}
                error={error}
                usage={lastUsage}
                formatCost={formatCost}
                formatTokens={formatTokens}
                autoCopy={autoCopy}
              />
            </>
          )}
        </Space>
      </Layout.Content>
      <MainFooter />
      <SettingsModal
        open={settingsOpen}
        onClose={() => setSettingsOpen(false)}
        settings={settings}
        onSave={settingsStore.updateSettings}
        onAddCustomOption={settingsStore.addCustomOption}
        onUpdateCustomOption={settingsStore.updateCustomOption}
        onDeleteCustomOption={settingsStore.deleteCustomOption}
        maxCustomOptions={settingsStore.maxCustomOptions}
        keyInMemoryOnly={settingsStore.keyStorage === "memory-only"}
      />
      <AboutModal open={aboutOpen} onClose={() => setAboutOpen(false)} />
    </Layout>
  );
}
