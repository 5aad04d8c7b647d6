import { Input } from "antd";

/** The longest text either window sends, counted as the text box counts it: in UTF-16 code units. */
export const MAX_TEXT_LENGTH = 5000;

/** How a text's length is shown against the limit, under the text box and in the floating window. */
export function lengthCounter(length: number): string {
  return `${length} / ${MAX_TEXT_LENGTH}`;
}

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
      maxLength={MAX_TEXT_LENGTH}
      showCount={{ formatter: ({ count }) => lengthCounter(count) }}
      aria-label="Text to enhance"
      // Typed in any script, the text runs the way its first letters do.
      dir="auto"
    />
  );
}
