import { PlusOutlined, QuestionCircleOutlined, WarningOutlined } from "@ant-design/icons";
import {
  App,
  AutoComplete,
  Button,
  Card,
  Flex,
  Form,
  Input,
  InputNumber,
  Modal,
  Select,
  Space,
  Switch,
  Tabs,
  Tag,
  Tooltip,
  Typography,
  theme,
} from "antd";
import { useCallback, useEffect, useRef, useState } from "react";

import { onHostEvent, protocol } from "../../lib/host";
import { ActionShortcuts } from "./ActionShortcuts";
import { BackgroundOptions } from "./BackgroundOptions";
import { CaptureRouteInfo } from "./CaptureRouteInfo";
import { ENHANCEMENT_OPTIONS, PROMPT_TIPS, type CustomOption } from "./catalog";
import { MAX_LABEL_WORDS, MAX_PROMPT_WORDS, countWords } from "./countWords";
import { approveServer, isApproved, keepServer, listModels, SERVER_MESSAGES, stillInUseMessage } from "./compatibleServer";
import { COMPATIBLE_PROVIDER, DEFAULT_MODELS, apiKeyPages } from "./providers";
import type { ShortcutRegistration } from "./shortcutText";
import type { CompatibleServer, Settings } from "./store";

const { Link, Paragraph, Text } = Typography;

const SAVE_DELAY_MS = 500;
const SAVED_MARK_MS = 2000;

type SaveStatus = "saving" | "saved" | null;
type EditedFields = Pick<Settings, "provider" | "apiKey" | "modelName"> & Partial<Pick<Settings, "compatible">>;

export interface SettingsModalProps {
  open: boolean;
  onClose: () => void;
  settings: Settings;
  onSave: (changes: Partial<Settings>) => void;
  onAddCustomOption: (option: { label: string; prompt: string }) => boolean;
  onUpdateCustomOption: (id: string, changes: { label: string; prompt: string }) => void;
  onDeleteCustomOption: (id: string) => void;
  maxCustomOptions: number;
  /** The key kept for a provider, so that switching the provider shows that provider's own key. */
  keyFor: (provider: string) => Promise<string>;
  /** The model kept for a provider, so that switching the provider shows that provider's own model. */
  modelFor: (provider: string) => string;
  /** True when no keyring holds the key, so it lasts only until the app quits. */
  keyInMemoryOnly?: boolean;
  /** What the host answered for each action's own shortcut. */
  shortcutRegistrations?: Record<string, ShortcutRegistration>;
}

const NO_REGISTRATIONS: Record<string, ShortcutRegistration> = {};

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

/** The on/off settings of the Enhancement Options tab, all off by default. */
const SWITCHES = [
  {
    field: "streamAnswers",
    label: "Stream answers",
    help: "Show the answer while the provider writes it. It is copied once it is complete.",
  },
  {
    field: "pasteInPlace",
    label: "Paste in place",
    help: "After an action in the floating window, close it and put the result in place of the selected text, in the application it came from. The result stays on the clipboard.",
  },
] as const;


const COMPATIBLE_TEXTS = {
  serverPlaceholder: "http://localhost:11434/v1",
  serverHelp: "The address the server answers OpenAI's requests under. Parlevo asks you to allow it.",
  modelPlaceholder: "Choose or type a model",
  modelHelpListed: "Choose one of the server's models, or type another name.",
  modelHelp: "Connect to list the server's models, or type the model's name.",
  keyHelp: "Optional: only needed when the server asks for a key.",
  pricesHelp:
    "US dollars per million tokens, for the cost shown in Parlevo. A server on this computer is recorded at no cost; a remote server without prices is recorded with an unknown cost.",
};

function sameServer(a: CompatibleServer, b: CompatibleServer): boolean {
  return a.baseUrl === b.baseUrl && a.inputPrice === b.inputPrice && a.outputPrice === b.outputPrice;
}

type ServerStatus = "idle" | "connecting" | "listing";

export function SettingsModal({
  open,
  onClose,
  settings,
  onSave,
  onAddCustomOption,
  onUpdateCustomOption,
  onDeleteCustomOption,
  maxCustomOptions,
  keyFor,
  modelFor,
  keyInMemoryOnly = false,
  shortcutRegistrations = NO_REGISTRATIONS,
}: SettingsModalProps) {
  const { message, modal } = App.useApp();
  const { token } = theme.useToken();
  const [form] = Form.useForm<Settings>();
  const provider = Form.useWatch("provider", form);

  const [saveStatus, setSaveStatus] = useState<SaveStatus>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [labelText, setLabelText] = useState("");
  const [promptText, setPromptText] = useState("");
  const [newCardOpen, setNewCardOpen] = useState(false);

  const [serverUrl, setServerUrl] = useState(settings.compatible.baseUrl);
  const [serverStatus, setServerStatus] = useState<ServerStatus>("idle");
  const [serverProblem, setServerProblem] = useState<string | null>(null);
  const [models, setModels] = useState<string[]>([]);
  // What the user typed since opening the model list; null shows the whole list, not only the model already chosen.
  const [modelQuery, setModelQuery] = useState<string | null>(null);

  const pendingSave = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const onSaveRef = useRef(onSave);
  onSaveRef.current = onSave;
  const storedServer = useRef(settings.compatible);
  storedServer.current = settings.compatible;
  // Bumped by every key the user types and every provider switch: a key read for an older switch is dropped.
  const keyEdits = useRef(0);
  // The latest server request; an answer to an earlier one is dropped.
  const serverRequest = useRef(0);
  // The base URL whose models were last asked for, so that each is listed once unless the user connects again.
  const listedFor = useRef<string | null>(null);

  // The form always shows what is stored.
  useEffect(() => {
    form.setFieldsValue(settings);
  }, [form, settings]);

  const storedBaseUrl = settings.compatible.baseUrl;
  useEffect(() => {
    setServerUrl(storedBaseUrl);
  }, [storedBaseUrl]);

  useEffect(() => {
    const model = modelForProvider(form.getFieldValue("provider"), form.getFieldValue("modelName"));
    if (model !== null) form.setFieldValue("modelName", model);
  }, [form, provider]);

  const later = (run: () => void, ms: number) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      run();
    }, ms);
    timers.current.add(timer);
    return timer;
  };

  const save = useCallback((server?: Partial<CompatibleServer>) => {
    clearTimeout(pendingSave.current);
    pendingSave.current = undefined;
    const values = form.getFieldsValue(true) as Settings;
    const changes: EditedFields = {
      provider: values.provider,
      apiKey: values.apiKey ?? "",
      modelName: values.modelName ?? "",
    };
    const stored = storedServer.current;
    const edited = values.compatible ?? stored;
    const compatible: CompatibleServer = {
      baseUrl: server?.baseUrl ?? stored.baseUrl,
      inputPrice: edited.inputPrice ?? null,
      outputPrice: edited.outputPrice ?? null,
    };
    // The two other providers' saves stay as they were: the server only when it changed.
    if (!sameServer(compatible, stored)) changes.compatible = compatible;
    onSaveRef.current(changes);
    setSaveStatus("saved");
    later(() => setSaveStatus(null), SAVED_MARK_MS);
  }, [form]);

  const saveActionShortcuts = useCallback(
    (actionShortcuts: Record<string, string>) => onSaveRef.current({ actionShortcuts }),
    [],
  );

  const flushPendingSave = useCallback(() => {
    if (pendingSave.current === undefined) return;
    clearTimeout(pendingSave.current);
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
    const pending = timers.current;
    return () => {
      stopListening();
      window.removeEventListener("pagehide", flushPendingSave);
      document.removeEventListener("visibilitychange", onVisibility);
      flushPendingSave();
      pending.forEach(clearTimeout);
    };
  }, [flushPendingSave]);

  const onFieldsChanged = (changed: Partial<Settings>) => {
    if ("apiKey" in changed) keyEdits.current += 1;
    if (changed.provider !== undefined) {
      showKeyOf(changed.provider);
      form.setFieldValue("modelName", modelFor(changed.provider));
    }
    setSaveStatus("saving");
    clearTimeout(pendingSave.current);
    pendingSave.current = setTimeout(save, SAVE_DELAY_MS);
  };

  // Another provider's key is never carried over: the field waits empty for that provider's own.
  const showKeyOf = (chosen: string) => {
    keyEdits.current += 1;
    const edit = keyEdits.current;
    form.setFields([{ name: "apiKey", value: "", errors: [] }]);
    void keyFor(chosen).then(
      (key) => {
        if (keyEdits.current === edit && form.getFieldValue("provider") === chosen) {
          form.setFields([{ name: "apiKey", value: key, errors: [] }]);
        }
      },
      () => undefined,
    );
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

  const clearTexts = () => {
    setLabelText("");
    setPromptText("");
  };

  /** The trimmed texts, or null after telling the user what is wrong. */
  const validTexts = (): { label: string; prompt: string } | null => {
    const label = labelText.trim();
    const prompt = promptText.trim();
    if (label === "" || prompt === "") {
      void message.warning("Please fill in both label and prompt");
      return null;
    }
    const labelWords = countWords(label);
    if (labelWords > MAX_LABEL_WORDS) {
      void message.warning(`Label must be ${MAX_LABEL_WORDS} words or less (currently ${labelWords} words)`);
      return null;
    }
    const promptWords = countWords(prompt);
    if (promptWords > MAX_PROMPT_WORDS) {
      void message.warning(`Prompt must be ${MAX_PROMPT_WORDS} words or less (currently ${promptWords} words)`);
      return null;
    }
    return { label, prompt };
  };

  const addOption = () => {
    const texts = validTexts();
    if (!texts) return;
    if (onAddCustomOption(texts)) {
      void message.success("Custom option added!");
      clearTexts();
      setNewCardOpen(false);
    } else {
      void message.error(`Maximum ${maxCustomOptions} custom options allowed`);
    }
  };

  const updateOption = () => {
    if (editingId === null) return;
    const texts = validTexts();
    if (!texts) return;
    onUpdateCustomOption(editingId, texts);
    void message.success("Custom option updated!");
    setEditingId(null);
    clearTexts();
  };

  const startEdit = (option: CustomOption) => {
    setEditingId(option.id);
    setLabelText(option.label);
    setPromptText(option.prompt);
    setNewCardOpen(false);
  };

  const confirmDelete = (option: CustomOption) => {
    modal.confirm({
      title: "Delete this option?",
      content: `Are you sure you want to delete "${option.label}"?`,
      okText: "OK",
      cancelText: "Cancel",
      onOk: () => {
        onDeleteCustomOption(option.id);
        void message.success("Custom option deleted");
        // An edit of a deleted option would update nothing.
        setEditingId((current) => {
          if (current !== option.id) return current;
          clearTexts();
          return null;
        });
      },
    });
  };

  const counterStyle = { color: token.colorTextSecondary, fontSize: token.fontSizeSM - 1 };
  const optionInputs = (
    <Space orientation="vertical" size="small" style={{ width: "100%" }}>
      <Input
        placeholder="Option Label (e.g., 'Add Emojis')"
        value={labelText}
        onChange={(event) => setLabelText(event.target.value)}
        suffix={<span style={counterStyle}>{`${countWords(labelText)}/${MAX_LABEL_WORDS}`}</span>}
      />
      <Input
        placeholder="Prompt (e.g., 'Add emojis')"
        value={promptText}
        onChange={(event) => setPromptText(event.target.value)}
        suffix={<span style={counterStyle}>{`${countWords(promptText)}/${MAX_PROMPT_WORDS}`}</span>}
      />
    </Space>
  );

  const customOptions = settings.customOptions;
  const hints = provider === "gemini" ? MODEL_HINTS.gemini : MODEL_HINTS.other;
  const compatible = provider === COMPATIBLE_PROVIDER;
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
          onChange={(event) => setServerUrl(event.target.value)}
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
    <Form.Item help={COMPATIBLE_TEXTS.pricesHelp} style={{ marginBottom: token.marginLG }}>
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

  const apiTab = (
    <>
      <Form.Item label="API Provider" name="provider" rules={[{ required: true, message: "Please select an API provider" }]}>
        <Select
          options={[
            { label: "Google Gemini", value: "gemini" },
            { label: "OpenAI", value: "openai" },
            { label: "OpenAI-compatible", value: COMPATIBLE_PROVIDER },
          ]}
        />
      </Form.Item>
      {compatible && serverField}
      <Form.Item
        label="API Key"
        name="apiKey"
        rules={[{ required: !compatible, message: "Please enter your API key" }]}
        extra={
          (compatible || keyInMemoryOnly) && (
            <>
              {compatible && <div>{COMPATIBLE_TEXTS.keyHelp}</div>}
              {keyInMemoryOnly && (
                <Text type="warning">
                  <WarningOutlined /> No keyring is available, so this key is kept in memory only and will not be
                  remembered after Parlevo restarts.
                </Text>
              )}
            </>
          )
        }
      >
        <Input.Password placeholder="Enter your API key" autoComplete="off" />
      </Form.Item>
      {compatible ? (
        <Form.Item
          label="Model Name"
          name="modelName"
          help={models.length > 0 ? COMPATIBLE_TEXTS.modelHelpListed : COMPATIBLE_TEXTS.modelHelp}
        >
          <AutoComplete
            placeholder={COMPATIBLE_TEXTS.modelPlaceholder}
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
      <Paragraph type="secondary" style={{ fontSize: token.fontSizeSM, marginTop: token.marginXS, marginBottom: 0 }}>
        <Text strong type="secondary" style={{ fontSize: "inherit" }}>
          Gemini:
        </Text>{" "}
        Get API key from{" "}
        <Link href={apiKeyPages.gemini} target="_blank" rel="noreferrer" style={{ fontSize: "inherit" }}>
          Google AI Studio
        </Link>
        <br />
        <Text strong type="secondary" style={{ fontSize: "inherit" }}>
          OpenAI:
        </Text>{" "}
        Get API key from{" "}
        <Link href={apiKeyPages.openai} target="_blank" rel="noreferrer" style={{ fontSize: "inherit" }}>
          OpenAI Platform
        </Link>
      </Paragraph>
    </>
  );

  const optionsTab = (
    <Space orientation="vertical" size="large" style={{ width: "100%" }}>
      {SWITCHES.map(({ field, label, help }) => (
        <Flex key={field} gap="middle" align="start">
          <Switch aria-label={label} checked={settings[field]} onChange={(on) => onSave({ [field]: on })} />
          <Flex vertical>
            <Text strong>{label}</Text>
            <Text type="secondary">{help}</Text>
          </Flex>
        </Flex>
      ))}
      <div>
        <Text strong>Built-in Options</Text>
        <Flex wrap gap="small" style={{ marginTop: token.marginXS }}>
          {ENHANCEMENT_OPTIONS.map((option) => (
            <Tag key={option.key} color="blue">
              {option.label}
            </Tag>
          ))}
        </Flex>
      </div>
      <div>
        <Space size="small">
          <Text strong>
            Custom Options ({customOptions.length}/{maxCustomOptions})
          </Text>
          <Tooltip
            title={PROMPT_TIPS}
            styles={{ root: { maxWidth: 500 }, container: { whiteSpace: "pre-wrap" } }}
          >
            <QuestionCircleOutlined aria-label="Prompt tips" style={{ cursor: "help" }} />
          </Tooltip>
        </Space>
        {customOptions.length > 0 && (
          <Flex wrap gap="small" style={{ marginTop: token.marginXS }}>
            {customOptions.map((option) => (
              <Tag
                key={option.id}
                color="gold"
                closable
                style={{ cursor: "pointer" }}
                onClick={() => startEdit(option)}
                onClose={(event) => {
                  event.preventDefault();
                  event.stopPropagation();
                  confirmDelete(option);
                }}
              >
                {option.label}
              </Tag>
            ))}
          </Flex>
        )}
      </div>
      {editingId !== null && (
        <Card size="small" title="Edit Custom Option">
          {optionInputs}
          <Flex justify="end" gap="small" style={{ marginTop: token.marginSM }}>
            <Button
              size="small"
              onClick={() => {
                setEditingId(null);
                clearTexts();
              }}
            >
              Cancel
            </Button>
            <Button size="small" type="primary" onClick={updateOption}>
              Update Option
            </Button>
          </Flex>
        </Card>
      )}
      {editingId === null &&
        customOptions.length < maxCustomOptions &&
        (newCardOpen ? (
          <Card size="small" title="New Custom Option">
            {optionInputs}
            <Flex justify="end" gap="small" style={{ marginTop: token.marginSM }}>
              <Button
                size="small"
                onClick={() => {
                  setNewCardOpen(false);
                  clearTexts();
                }}
              >
                Cancel
              </Button>
              <Button size="small" type="primary" icon={<PlusOutlined />} onClick={addOption}>
                Add Option
              </Button>
            </Flex>
          </Card>
        ) : (
          <Button type="dashed" block icon={<PlusOutlined />} onClick={() => setNewCardOpen(true)}>
            Add Custom Option
          </Button>
        ))}
    </Space>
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
            <Text style={{ fontSize: token.fontSizeSM, fontWeight: "normal", color: token.colorSuccess }}>
              ✓ Saved
            </Text>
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
      <Form form={form} layout="vertical" initialValues={settings} onValuesChange={onFieldsChanged}>
        <Tabs
          items={[
            { key: "api", label: "API Configuration", children: apiTab },
            { key: "options", label: "Enhancement Options", children: optionsTab },
            {
              key: "shortcuts",
              label: "Shortcuts",
              children: (
                <ActionShortcuts
                  customOptions={customOptions}
                  shortcuts={settings.actionShortcuts}
                  registrations={shortcutRegistrations}
                  onChange={saveActionShortcuts}
                />
              ),
            },
            {
              key: "general",
              label: "General",
              children: (
                <Flex vertical gap="large">
                  <BackgroundOptions />
                  <CaptureRouteInfo />
                </Flex>
              ),
            },
          ]}
        />
      </Form>
    </Modal>
  );
}
