import { App, AutoComplete, Button, Flex, Form, Input, InputNumber, Select, Space, Typography, theme } from "antd";
import { useCallback, useEffect, useRef, useState } from "react";

import { onHostEvent, protocol } from "../../lib/host";
import { messageOf } from "../../lib/messageOf";
import { ApiKeyField } from "./ApiKeyField";
import { approveServer, isApproved, keepServer, listModels, SERVER_MESSAGES, stillInUseMessage } from "./compatibleServer";
import { COMPATIBLE_PROVIDER, DEFAULT_MODELS, apiKeyPages, providerIdOf, type ProviderId } from "./providers";
import type { CompatibleServer, KeyState, Settings, SettingsChanges } from "./store";

const { Link, Paragraph } = Typography;

const SAVE_DELAY_MS = 500;

const PROVIDERS: { label: string; value: ProviderId }[] = [
  { label: "Google Gemini", value: "gemini" },
  { label: "OpenAI", value: "openai" },
  { label: "OpenAI-compatible", value: COMPATIBLE_PROVIDER },
];

/**
 * The model to show for `provider` in place of `model` when that is empty or plainly another
 * provider's (as a record from before each provider kept its own may hold), or null to keep it.
 */
export function modelForProvider(provider: string, model: string | undefined): string | null {
  const current = model ?? "";
  if (provider === "gemini" && (current === "" || current.startsWith("gpt"))) return DEFAULT_MODELS.gemini;
  if (provider === "openai" && (current === "" || current.startsWith("gemini"))) return DEFAULT_MODELS.openai;
  // A server of one's own rarely serves the other providers' default models; any other name may be the user's choice.
  if (provider === COMPATIBLE_PROVIDER && (Object.values(DEFAULT_MODELS) as string[]).includes(current)) return "";
  return null;
}

// The toolkit titles a select with the value it already shows: a tooltip that would cover its open list.
const NO_VALUE_TOOLTIP = { title: "" };

const MODEL_HINTS = {
  gemini: {
    placeholder: `Default: ${DEFAULT_MODELS.gemini}`,
    help: `Recommended: ${DEFAULT_MODELS.gemini}, gemini-2.0-flash-exp (free), gemini-2.5-pro (advanced)`,
  },
  other: {
    placeholder: `Default: ${DEFAULT_MODELS.openai}`,
    help: `Recommended: ${DEFAULT_MODELS.openai}, gpt-4o, gpt-4o-mini (cost-effective, good for grammar fixes)`,
  },
};

const COMPATIBLE_TEXTS = {
  serverPlaceholder: "http://localhost:11434/v1",
  serverHelp: "The address the server answers OpenAI's requests under. Parlevo asks you to allow it.",
  modelPlaceholder: "Choose or type a model",
  modelHelpListed: "Choose one of the server's models, or type another name.",
  modelHelp: "Connect to list the server's models, or type the model's name.",
  pricesHelp:
    "US dollars per million tokens, for the cost shown in Parlevo. A server on this computer is recorded at no cost; a remote server without prices is recorded with an unknown cost.",
};

const CLEAR_KEY_DIALOG = {
  title: "Clear the stored key?",
  content: (provider: string) => `Parlevo forgets the ${provider} API key. You can enter a key again at any time.`,
};

const NOT_SAVED = "The settings could not be saved.";

/** What the form holds: the provider's key only while the user types a new one. */
interface FormValues {
  provider: string;
  apiKey?: string;
  modelName: string;
  compatible: Pick<CompatibleServer, "inputPrice" | "outputPrice">;
}

function formValuesOf(settings: Settings): FormValues {
  const { inputPrice, outputPrice } = settings.compatible;
  return { provider: settings.provider, apiKey: "", modelName: settings.modelName, compatible: { inputPrice, outputPrice } };
}

/** The fields of `next` that differ from `before`, as the form names them. */
function changedFields(before: Settings, next: Settings): Partial<FormValues> {
  const changed: Partial<FormValues> = {};
  if (before.provider !== next.provider) changed.provider = next.provider;
  if (before.provider !== next.provider || before.modelName !== next.modelName) changed.modelName = next.modelName;
  const prices = (settings: Settings) => [settings.compatible.inputPrice, settings.compatible.outputPrice];
  if (prices(before).some((price, index) => price !== prices(next)[index])) changed.compatible = formValuesOf(next).compatible;
  return changed;
}

function sameServer(a: CompatibleServer, b: CompatibleServer): boolean {
  return a.baseUrl === b.baseUrl && a.inputPrice === b.inputPrice && a.outputPrice === b.outputPrice;
}

type ServerStatus = "idle" | "connecting" | "listing";

/** How the auto-save goes, for the dialog's title. */
export interface SaveProgress {
  saving: () => void;
  saved: () => void;
  failed: () => void;
}

export interface ApiTabProps {
  open: boolean;
  settings: Settings;
  keys: Record<ProviderId, KeyState>;
  onSave: (changes: SettingsChanges) => Promise<void>;
  onSetKey: (provider: ProviderId, key: string) => Promise<void>;
  onClearKey: (provider: ProviderId) => Promise<void>;
  progress: SaveProgress;
}

/**
 * The provider, its key and model, and the user's own server. Every edit is saved once the
 * user has stopped typing for a moment; a key typed is handed to the host and leaves the form
 * when the dialog closes.
 */
export function ApiTab({ open, settings, keys, onSave, onSetKey, onClearKey, progress }: ApiTabProps) {
  const { message, modal } = App.useApp();
  const { token } = theme.useToken();
  const [form] = Form.useForm<FormValues>();
  const provider = Form.useWatch("provider", form) ?? settings.provider;

  const [serverUrl, setServerUrl] = useState(settings.compatible.baseUrl);
  const [serverStatus, setServerStatus] = useState<ServerStatus>("idle");
  const [serverProblem, setServerProblem] = useState<string | null>(null);
  const [models, setModels] = useState<string[]>([]);
  // What the user typed since opening the model list; null shows the whole list, not only the model already chosen.
  const [modelQuery, setModelQuery] = useState<string | null>(null);

  const pendingSave = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const latest = useRef({ settings, onSave, onSetKey, onClearKey, progress, message });
  latest.current = { settings, onSave, onSetKey, onClearKey, progress, message };
  // A key typed and not saved yet, with the provider it was typed for.
  const typedKey = useRef<{ provider: ProviderId; key: string } | null>(null);
  // The latest server request; an answer to an earlier one is dropped.
  const serverRequest = useRef(0);
  // The base URL whose models were last asked for, so that each is listed once unless the user connects again.
  const listedFor = useRef<string | null>(null);

  // The form shows what is stored: a stored value that changes replaces its field, and only its field.
  const shown = useRef(settings);
  useEffect(() => {
    const before = shown.current;
    shown.current = settings;
    const changed = changedFields(before, settings);
    if (Object.keys(changed).length > 0) form.setFieldsValue(changed);
  }, [form, settings]);

  const storedBaseUrl = settings.compatible.baseUrl;
  useEffect(() => {
    setServerUrl(storedBaseUrl);
  }, [storedBaseUrl]);

  useEffect(() => {
    const model = modelForProvider(form.getFieldValue("provider"), form.getFieldValue("modelName"));
    if (model !== null) form.setFieldValue("modelName", model);
  }, [form, provider]);

  const save = useCallback(
    (server?: Partial<CompatibleServer>) => {
      clearTimeout(pendingSave.current);
      pendingSave.current = undefined;
      const { settings: current, onSave: saveSettings, onSetKey: storeKey, progress: shownProgress, message: say } = latest.current;
      const values = form.getFieldsValue(true) as FormValues;
      const changes: SettingsChanges = { provider: values.provider, modelName: values.modelName ?? "" };
      const stored = current.compatible;
      const edited = values.compatible ?? stored;
      const compatible: CompatibleServer = {
        baseUrl: server?.baseUrl ?? stored.baseUrl,
        inputPrice: edited.inputPrice ?? null,
        outputPrice: edited.outputPrice ?? null,
      };
      // The two other providers' saves stay as they were: the server only when it changed.
      if (!sameServer(compatible, stored)) changes.compatible = compatible;
      const saving = [
        saveSettings(changes).catch((failure: unknown) => {
          void say.error(messageOf(failure) || NOT_SAVED);
          throw failure;
        }),
      ];
      const typed = typedKey.current;
      typedKey.current = null;
      // Emptying the field keeps the stored key: only Clear removes it.
      if (typed !== null && typed.key !== "") {
        saving.push(
          storeKey(typed.provider, typed.key).catch((failure: unknown) => {
            // Said under the field while it shows that provider.
            const sentence = messageOf(failure) || NOT_SAVED;
            if (providerIdOf(form.getFieldValue("provider")) === typed.provider) form.setFields([{ name: "apiKey", errors: [sentence] }]);
            else void say.error(sentence);
            throw failure;
          }),
        );
      }
      Promise.all(saving).then(shownProgress.saved, shownProgress.failed);
    },
    [form],
  );

  const flushPendingSave = useCallback(() => {
    if (pendingSave.current === undefined) return;
    save();
  }, [save]);

  // Quitting or closing the window within the delay must not lose the edit.
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === "hidden") flushPendingSave();
    };
    window.addEventListener("pagehide", flushPendingSave);
    document.addEventListener("visibilitychange", onVisibility);
    const stopListening = onHostEvent(protocol.closingEvent, flushPendingSave);
    return () => {
      stopListening();
      window.removeEventListener("pagehide", flushPendingSave);
      document.removeEventListener("visibilitychange", onVisibility);
      flushPendingSave();
    };
  }, [flushPendingSave]);

  // A closed dialog saves what is pending and keeps no key typed in it.
  useEffect(() => {
    if (open) return;
    flushPendingSave();
    form.setFields([{ name: "apiKey", value: "", errors: [] }]);
  }, [open, form, flushPendingSave]);

  const onFieldsChanged = (changed: Partial<FormValues>) => {
    if ("apiKey" in changed) {
      typedKey.current = { provider: providerIdOf(form.getFieldValue("provider")), key: changed.apiKey ?? "" };
    }
    if (changed.provider !== undefined) {
      // Another provider's key is never carried over; a key typed is still saved for its own.
      form.setFields([{ name: "apiKey", value: "", errors: [] }]);
      form.setFieldValue("modelName", latest.current.settings.models[providerIdOf(changed.provider)]);
    }
    latest.current.progress.saving();
    clearTimeout(pendingSave.current);
    pendingSave.current = setTimeout(save, SAVE_DELAY_MS);
  };

  const clearKey = () => {
    const owner = providerIdOf(form.getFieldValue("provider"));
    const name = PROVIDERS.find((option) => option.value === owner)?.label ?? owner;
    modal.confirm({
      title: CLEAR_KEY_DIALOG.title,
      content: CLEAR_KEY_DIALOG.content(name),
      okText: "Clear",
      cancelText: "Cancel",
      onOk: () => {
        if (typedKey.current?.provider === owner) typedKey.current = null;
        form.setFields([{ name: "apiKey", value: "", errors: [] }]);
        latest.current.onClearKey(owner).catch((failure: unknown) => void message.error(messageOf(failure) || NOT_SAVED));
      },
    });
  };

  /** The models `baseUrl` lists, perhaps none; rejects with a ServerProblem. */
  const listModelsOf = useCallback(
    (baseUrl: string) => {
      listedFor.current = baseUrl;
      setServerStatus("listing");
      return listModels(baseUrl, form.getFieldValue("apiKey") ?? "");
    },
    [form],
  );

  const offerModels = useCallback((listed: string[]) => {
    setModels(listed);
    setServerProblem(listed.length === 0 ? SERVER_MESSAGES.noModels : null);
  }, []);

  /**
   * Runs the steps of one server request, each awaited step checking `current()`; a failure
   * is said under the address unless a newer request began. The models offered stay those of
   * the last server that answered.
   */
  const serverRequestOf = useCallback(async (steps: (current: () => boolean) => Promise<void>) => {
    const request = ++serverRequest.current;
    const current = () => serverRequest.current === request;
    try {
      await steps(current);
    } catch (failure) {
      if (current()) setServerProblem(failure instanceof Error ? failure.message : SERVER_MESSAGES.notAnswering);
    } finally {
      if (current()) setServerStatus("idle");
    }
  }, []);

  // The address is saved, and kept by the host, only once the server answered its model list:
  // until then the server in use stays, so a wrong address never stops the actions.
  const connect = () =>
    serverRequestOf(async (current) => {
      setServerStatus("connecting");
      setServerProblem(null);
      const baseUrl = await approveServer(serverUrl);
      if (!current()) return;
      setServerUrl(baseUrl);
      const listed = await listModelsOf(baseUrl);
      if (!current()) return;
      await keepServer(baseUrl);
      if (!current()) return;
      // Saves what the form holds as well, so a provider switch still pending is not undone by the refill.
      save({ baseUrl });
      offerModels(listed);
    });

  // Opening on the compatible server lists its models again, once the host confirms it is still allowed.
  const compatibleShown = open && provider === COMPATIBLE_PROVIDER;
  useEffect(() => {
    if (!compatibleShown || storedBaseUrl === "" || listedFor.current === storedBaseUrl) return;
    listedFor.current = storedBaseUrl;
    void serverRequestOf(async (current) => {
      const approved = await isApproved(storedBaseUrl);
      if (!current()) return;
      if (!approved) {
        setServerProblem(SERVER_MESSAGES.notApproved);
        return;
      }
      const listed = await listModelsOf(storedBaseUrl);
      if (current()) offerModels(listed);
    });
  }, [compatibleShown, storedBaseUrl, listModelsOf, offerModels, serverRequestOf]);

  const hints = provider === "gemini" ? MODEL_HINTS.gemini : MODEL_HINTS.other;
  const compatible = provider === COMPATIBLE_PROVIDER;
  const keyPage = apiKeyPages[providerIdOf(provider)];
  const serverBusy = serverStatus !== "idle";

  // A failed Connect leaves the server in use as it was; say which one that is.
  const stillInUse = serverProblem !== null && storedBaseUrl !== "" && serverUrl.trim() !== storedBaseUrl;
  const serverField = (
    <Form.Item
      label="Server URL"
      help={
        serverProblem === null ? (
          COMPATIBLE_TEXTS.serverHelp
        ) : (
          <>
            <div>{serverProblem}</div>
            {stillInUse && <div>{stillInUseMessage(storedBaseUrl)}</div>}
          </>
        )
      }
      validateStatus={serverProblem ? "error" : undefined}
    >
      <Space.Compact style={{ width: "100%" }}>
        <Input
          aria-label="Server URL"
          placeholder={COMPATIBLE_TEXTS.serverPlaceholder}
          value={serverUrl}
          onChange={(event) => {
            setServerUrl(event.target.value);
            // What went wrong was said of the address as it was; the new text is checked on Connect.
            setServerProblem(null);
          }}
          onPressEnter={() => {
            if (!serverBusy && serverUrl.trim() !== "") void connect();
          }}
        />
        <Button type="primary" loading={serverBusy} disabled={serverUrl.trim() === ""} onClick={() => void connect()}>
          Connect
        </Button>
      </Space.Compact>
    </Form.Item>
  );

  const priceFields = (
    <Form.Item help={COMPATIBLE_TEXTS.pricesHelp}>
      <Flex gap="middle">
        <Form.Item label="Input price" name={["compatible", "inputPrice"]} style={{ flex: 1, marginBottom: 0 }}>
          <InputNumber min={0} placeholder="e.g. 0.15" prefix="$" style={{ width: "100%" }} />
        </Form.Item>
        <Form.Item label="Output price" name={["compatible", "outputPrice"]} style={{ flex: 1, marginBottom: 0 }}>
          <InputNumber min={0} placeholder="e.g. 0.60" prefix="$" style={{ width: "100%" }} />
        </Form.Item>
      </Flex>
    </Form.Item>
  );

  return (
    <Form form={form} layout="vertical" initialValues={formValuesOf(settings)} onValuesChange={onFieldsChanged}>
      <Form.Item label="API Provider" name="provider" rules={[{ required: true, message: "Please select an API provider" }]}>
        <Select options={PROVIDERS} {...NO_VALUE_TOOLTIP} />
      </Form.Item>
      {compatible && serverField}
      <ApiKeyField keyState={keys[providerIdOf(provider)]} optional={compatible} onClear={clearKey} />
      {compatible ? (
        <Form.Item
          label="Model Name"
          name="modelName"
          help={models.length > 0 ? COMPATIBLE_TEXTS.modelHelpListed : COMPATIBLE_TEXTS.modelHelp}
        >
          <AutoComplete
            placeholder={COMPATIBLE_TEXTS.modelPlaceholder}
            {...NO_VALUE_TOOLTIP}
            options={models
              .filter((model) => modelQuery === null || model.toLowerCase().includes(modelQuery.toLowerCase()))
              .map((model) => ({ value: model }))}
            showSearch={{ filterOption: false, onSearch: setModelQuery }}
            onOpenChange={(opened) => {
              if (opened) setModelQuery(null);
            }}
          />
        </Form.Item>
      ) : (
        <Form.Item label="Model Name" name="modelName" help={hints.help}>
          <Input placeholder={hints.placeholder} />
        </Form.Item>
      )}
      {compatible && priceFields}
      {keyPage && (
        <Paragraph type="secondary" style={{ fontSize: token.fontSizeSM, marginTop: token.marginXS, marginBottom: 0 }}>
          Get an API key from{" "}
          <Link href={keyPage.url} target="_blank" rel="noreferrer" style={{ fontSize: "inherit" }}>
            {keyPage.site}
          </Link>
        </Paragraph>
      )}
    </Form>
  );
}
