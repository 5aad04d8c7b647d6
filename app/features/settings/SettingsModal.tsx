import { PlusOutlined, QuestionCircleOutlined, WarningOutlined } from "@ant-design/icons";
import { App, Button, Card, Flex, Form, Input, Modal, Select, Space, Tabs, Tag, Tooltip, Typography, theme } from "antd";
import { useCallback, useEffect, useRef, useState } from "react";

import { ENHANCEMENT_OPTIONS, PROMPT_TIPS, type CustomOption } from "./catalog";
import { MAX_LABEL_WORDS, MAX_PROMPT_WORDS, countWords } from "./countWords";
import { DEFAULT_MODELS, apiKeyPages } from "./providers";
import type { Settings } from "./store";

const { Link, Paragraph, Text } = Typography;

const SAVE_DELAY_MS = 500;
const SAVED_MARK_MS = 2000;

type SaveStatus = "saving" | "saved" | null;
type EditedFields = Pick<Settings, "provider" | "apiKey" | "modelName">;

export interface SettingsModalProps {
  open: boolean;
  onClose: () => void;
  settings: Settings;
  onSave: (changes: Partial<Settings>) => void;
  onAddCustomOption: (option: { label: string; prompt: string }) => boolean;
  onUpdateCustomOption: (id: string, changes: { label: string; prompt: string }) => void;
  onDeleteCustomOption: (id: string) => void;
  maxCustomOptions: number;
  /** True when no keyring holds the key, so it lasts only until the app quits. */
  keyInMemoryOnly?: boolean;
}

/** The model that goes with a newly chosen provider, or null to keep the current one. */
export function modelForProvider(provider: string, model: string | undefined): string | null {
  const current = model ?? "";
  if (provider === "gemini" && (current === "" || current.startsWith("gpt"))) return DEFAULT_MODELS.gemini;
  if (provider === "openai" && (current === "" || current.startsWith("gemini"))) return DEFAULT_MODELS.openai;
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

export function SettingsModal({
  open,
  onClose,
  settings,
  onSave,
  onAddCustomOption,
  onUpdateCustomOption,
  onDeleteCustomOption,
  maxCustomOptions,
  keyInMemoryOnly = false,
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

  const pendingSave = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const onSaveRef = useRef(onSave);
  onSaveRef.current = onSave;

  // The form always shows what is stored.
  useEffect(() => {
    form.setFieldsValue(settings);
  }, [form, settings]);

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

  const save = useCallback(() => {
    pendingSave.current = undefined;
    const values = form.getFieldsValue(true) as Settings;
    const changes: EditedFields = {
      provider: values.provider,
      apiKey: values.apiKey ?? "",
      modelName: values.modelName ?? "",
    };
    onSaveRef.current(changes);
    setSaveStatus("saved");
    later(() => setSaveStatus(null), SAVED_MARK_MS);
  }, [form]);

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
    const pending = timers.current;
    return () => {
      window.removeEventListener("pagehide", flushPendingSave);
      document.removeEventListener("visibilitychange", onVisibility);
      flushPendingSave();
      pending.forEach(clearTimeout);
    };
  }, [flushPendingSave]);

  const onFieldsChanged = () => {
    setSaveStatus("saving");
    clearTimeout(pendingSave.current);
    pendingSave.current = setTimeout(save, SAVE_DELAY_MS);
  };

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

  const apiTab = (
    <>
      <Form.Item label="API Provider" name="provider" rules={[{ required: true, message: "Please select an API provider" }]}>
        <Select
          options={[
            { label: "Google Gemini", value: "gemini" },
            { label: "OpenAI", value: "openai" },
          ]}
        />
      </Form.Item>
      <Form.Item
        label="API Key"
        name="apiKey"
        rules={[{ required: true, message: "Please enter your API key" }]}
        extra={
          keyInMemoryOnly && (
            <Text type="warning">
              <WarningOutlined /> No keyring is available, so this key is kept in memory only and will not be
              remembered after Parlevo restarts.
            </Text>
          )
        }
      >
        <Input.Password placeholder="Enter your API key" autoComplete="off" />
      </Form.Item>
      <Form.Item label="Model Name" name="modelName" help={hints.help}>
        <Input placeholder={hints.placeholder} />
      </Form.Item>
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
          ]}
        />
      </Form>
    </Modal>
  );
}
