import { Input } from "antd";

export const MAX_INPUT_LENGTH = 5000;

export interface TextInputProps {
  value: string;
  onChange: (text: string) => void;
}

export function TextInput({ value, onChange }: TextInputProps) {
  return (
    <Input.TextArea
      value={value}
      onChange={(event) => onChange(event.target.value)}
      placeholder="Enter your text here, then click any option below to improve it..."
      autoSize={{ minRows: 5, maxRows: 10 }}
      maxLength={MAX_INPUT_LENGTH}
      showCount
      aria-label="Text to enhance"
      // Typed in any script, the text runs the way its first letters do.
      dir="auto"
    />
  );
}
