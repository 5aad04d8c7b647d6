import { Button, Flex, Input, theme } from "antd";
import type { MessageInstance } from "antd/es/message/interface";
import { useState, type KeyboardEvent } from "react";

import { messageOf } from "../../lib/messageOf";
import { MAX_CUSTOM_OPTIONS, MAX_PROMPT_WORDS, countWords, type CustomOption } from "../settings";

export const INSTRUCTION_PLACEHOLDER = "Describe your change…";
export const SAVE_AS_ACTION = "Save as action";

/** How long a saved instruction's button label may be, in characters, before it is cut at a word. */
const LABEL_LENGTH = 32;

/** The button label of an action saved from `instruction`: its words, cut short to fit on a button. */
export function actionLabelOf(instruction: string): string {
  const words = instruction.trim().split(/\s+/u);
  const whole = words.join(" ");
  let label = "";
  for (const word of words) {
    const longer = label === "" ? word : `${label} ${word}`;
    if ([...longer].length > LABEL_LENGTH) break;
    label = longer;
  }
  // One word longer than a label: cut in it, never inside a character.
  if (label === "") label = [...whole].slice(0, LABEL_LENGTH).join("");
  return label === whole ? label : `${label}…`;
}

export interface InstructionFieldProps {
  /** Rewrites the text by the instruction (trimmed), once; never called with a blank one. */
  onRun: (instruction: string) => void;
  /** While a request runs, Enter starts no other. */
  busy: boolean;
  /** The user's actions: "Save as action" is offered while there is room for another. */
  customOptions: readonly CustomOption[];
  /** Adds an action as the settings do; false when there was no room. Without it nothing is offered. */
  onAddCustomOption?: (option: { label: string; prompt: string }) => Promise<boolean>;
  /** The window's messages, for what became of a save. */
  notify: Pick<MessageInstance, "success" | "warning" | "error">;
  size?: "small" | "middle";
}

/**
 * A one-off instruction under the actions: Enter rewrites the text by it, as an action would, and
 * it stays for another try; "Save as action" keeps it as one of the user's actions. Escape leaves
 * the field and goes no further, so it neither cancels nor closes anything.
 */
export function InstructionField({ onRun, busy, customOptions, onAddCustomOption, notify, size }: InstructionFieldProps) {
  const { token } = theme.useToken();
  const [instruction, setInstruction] = useState("");
  const [saving, setSaving] = useState(false);
  const blank = instruction.trim() === "";
  const canAdd = onAddCustomOption !== undefined && customOptions.length < MAX_CUSTOM_OPTIONS;

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      event.currentTarget.blur();
      return;
    }
    // Enter that ends a composition (an input method's) only picks the words.
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    event.preventDefault();
    if (!busy && !blank) onRun(instruction.trim());
  };

  const saveAsAction = async () => {
    if (!onAddCustomOption || blank || saving) return;
    const prompt = instruction.trim();
    const words = countWords(prompt);
    if (words > MAX_PROMPT_WORDS) {
      void notify.warning(`An action's prompt must be ${MAX_PROMPT_WORDS} words or less; this instruction has ${words}.`);
      return;
    }
    const label = actionLabelOf(prompt);
    setSaving(true);
    try {
      if (await onAddCustomOption({ label, prompt })) {
        void notify.success(`Saved as the action "${label}"`);
        setInstruction("");
      } else {
        void notify.error(`Maximum ${MAX_CUSTOM_OPTIONS} custom options allowed`);
      }
    } catch (failure) {
      void notify.error(messageOf(failure) || "The action could not be saved.");
    } finally {
      setSaving(false);
    }
  };

  return (
    <Flex gap="small" align="center" className="instruction-field" style={{ marginTop: token.marginXS }}>
      <Input
        size={size}
        value={instruction}
        onChange={(event) => setInstruction(event.target.value)}
        onKeyDown={onKeyDown}
        placeholder={INSTRUCTION_PLACEHOLDER}
        aria-label="One-off instruction"
        dir="auto"
        enterKeyHint="go"
      />
      {canAdd && (
        <Button type="link" size={size} disabled={blank || saving} onClick={() => void saveAsAction()}>
          {SAVE_AS_ACTION}
        </Button>
      )}
    </Flex>
  );
}
