import { WarningOutlined } from "@ant-design/icons";
import { Button, Flex, Form, Input, Typography } from "antd";

import { decorative } from "../../lib/ui/decorative";
import type { KeyState } from "./store";

const { Text } = Typography;

const KEY_TEXTS = {
  placeholder: "Enter your API key",
  required: "Please enter your API key",
  compatibleHelp: "Optional: only needed when the server asks for a key.",
  clear: "Clear",
  clearLabel: "Clear the stored API key",
  memoryOnly:
    "No keyring is available, so this key is kept in memory only and will not be remembered after Parlevo restarts.",
  /** The stored key is never shown: only that there is one, and its last four characters. */
  stored: (lastFour: string) =>
    `${lastFour ? `A key is stored (•••• ${lastFour}).` : "A key is stored."} Type a new key to replace it.`,
};

export interface ApiKeyFieldProps {
  /** What the host says about the key of the provider the form shows. */
  keyState: KeyState;
  /** A server of one's own may need no key. */
  optional: boolean;
  onClear: () => void;
}

/**
 * The form's "apiKey" field: empty, for a new key that replaces the stored one once saved;
 * below it, whether a key is stored, with a way to clear it.
 */
export function ApiKeyField({ keyState, optional, onClear }: ApiKeyFieldProps) {
  const memoryOnly = keyState.storage === "memory-only";
  const notes = keyState.stored || optional || memoryOnly;
  return (
    <Form.Item
      label="API Key"
      name="apiKey"
      rules={[{ required: !optional && !keyState.stored, message: KEY_TEXTS.required }]}
      extra={
        notes && (
          <>
            {keyState.stored && (
              <Flex align="center" gap="small" wrap>
                <span data-testid="stored-key">{KEY_TEXTS.stored(keyState.lastFour)}</span>
                <Button size="small" type="link" danger aria-label={KEY_TEXTS.clearLabel} onClick={onClear}>
                  {KEY_TEXTS.clear}
                </Button>
              </Flex>
            )}
            {optional && <div>{KEY_TEXTS.compatibleHelp}</div>}
            {memoryOnly && (
              <Text type="warning">
                {decorative(WarningOutlined)} {KEY_TEXTS.memoryOnly}
              </Text>
            )}
          </>
        )
      }
    >
      <Input.Password placeholder={KEY_TEXTS.placeholder} autoComplete="off" />
    </Form.Item>
  );
}
