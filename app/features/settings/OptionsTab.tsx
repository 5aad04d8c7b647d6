import { PlusOutlined, QuestionCircleOutlined } from "@ant-design/icons";
import { App, Button, Card, Flex, Input, Space, Switch, Tag, Tooltip, Typography, theme } from "antd";
import { useState } from "react";

import { messageOf } from "../../lib/messageOf";
import { decorative } from "../../lib/ui/decorative";
import { ENHANCEMENT_OPTIONS, PROMPT_TIPS, type CustomOption } from "./catalog";
import { MAX_LABEL_WORDS, MAX_PROMPT_WORDS, countWords } from "./countWords";
import type { Settings, SettingsChanges } from "./store";

const { Text } = Typography;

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

export interface OptionsTabProps {
  settings: Settings;
  onSave: (changes: SettingsChanges) => Promise<void>;
  /** False when the user already has the most options allowed. */
  onAddCustomOption: (option: { label: string; prompt: string }) => Promise<boolean>;
  onUpdateCustomOption: (id: string, changes: { label: string; prompt: string }) => Promise<void>;
  onDeleteCustomOption: (id: string) => Promise<void>;
  maxCustomOptions: number;
}

/** The switches, the built-in actions, and the user's own actions with their editor. */
export function OptionsTab({
  settings,
  onSave,
  onAddCustomOption,
  onUpdateCustomOption,
  onDeleteCustomOption,
  maxCustomOptions,
}: OptionsTabProps) {
  const { message, modal } = App.useApp();
  const { token } = theme.useToken();
  const [editingId, setEditingId] = useState<string | null>(null);
  const [labelText, setLabelText] = useState("");
  const [promptText, setPromptText] = useState("");
  const [newCardOpen, setNewCardOpen] = useState(false);

  // The host words why it refused a change; the option then stays as the host keeps it.
  const refused = (failure: unknown) => void message.error(messageOf(failure) || "The change could not be saved.");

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
    const adding = onAddCustomOption(texts);
    void adding.then((added) => {
      if (added) {
        void message.success("Custom option added!");
        clearTexts();
        setNewCardOpen(false);
      } else {
        void message.error(`Maximum ${maxCustomOptions} custom options allowed`);
      }
    }, refused);
  };

  const updateOption = () => {
    if (editingId === null) return;
    const texts = validTexts();
    if (!texts) return;
    onUpdateCustomOption(editingId, texts).then(() => void message.success("Custom option updated!"), refused);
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
        onDeleteCustomOption(option.id).then(() => void message.success("Custom option deleted"), refused);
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
  return (
    <Space orientation="vertical" size="large" style={{ width: "100%" }}>
      {SWITCHES.map(({ field, label, help }) => (
        <Flex key={field} gap="middle" align="start">
          <Switch aria-label={label} checked={settings[field]} onChange={(on) => onSave({ [field]: on }).catch(refused)} />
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
            trigger={["hover", "focus"]}
            styles={{ root: { maxWidth: 500 }, container: { whiteSpace: "pre-wrap" } }}
          >
            {/* The one icon that is not decoration: it holds the tips, for the keyboard too. */}
            <QuestionCircleOutlined aria-label="Prompt tips" tabIndex={0} style={{ cursor: "help" }} />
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
              <Button size="small" type="primary" icon={decorative(PlusOutlined)} onClick={addOption}>
                Add Option
              </Button>
            </Flex>
          </Card>
        ) : (
          <Button type="dashed" block icon={decorative(PlusOutlined)} onClick={() => setNewCardOpen(true)}>
            Add Custom Option
          </Button>
        ))}
    </Space>
  );
}
