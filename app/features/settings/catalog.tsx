import {
  BulbOutlined,
  CheckCircleOutlined,
  CompressOutlined,
  ExpandOutlined,
  MessageOutlined,
  SmileOutlined,
  SolutionOutlined,
} from "@ant-design/icons";
import type { ReactElement } from "react";

import type { CustomOption } from "../../lib/host";
import { decorative } from "../../lib/ui/decorative";

/** One built-in action. */
export interface EnhancementAction {
  key: string;
  label: string;
  prompt: string;
  /** Ready to pass as a button's `icon`; the label alone names the button. */
  icon: ReactElement;
}

/** One action of the user's own; drawn with a star. */
export type { CustomOption };

export const ENHANCEMENT_OPTIONS: readonly EnhancementAction[] = [
  { key: "grammarCorrection", label: "Fix Grammar", prompt: "Fix grammar and spelling.", icon: decorative(CheckCircleOutlined) },
  { key: "makeNatural", label: "Natural", prompt: "Make natural and conversational.", icon: decorative(MessageOutlined) },
  { key: "makeFormal", label: "Formal", prompt: "Make formal and professional.", icon: decorative(SolutionOutlined) },
  { key: "makePolite", label: "Polite", prompt: "Make polite.", icon: decorative(SmileOutlined) },
  { key: "shorten", label: "Shorter", prompt: "Shorten, keep key points.", icon: decorative(CompressOutlined) },
  { key: "lengthen", label: "Longer", prompt: "Expand with details.", icon: decorative(ExpandOutlined) },
  { key: "enhanceCreativity", label: "Creative", prompt: "Make creative and engaging.", icon: decorative(BulbOutlined) },
];

export const MAX_CUSTOM_OPTIONS = 5;

export const PROMPT_TIPS = [
  "Prompt Optimization Tips:",
  "",
  '1. Be Concise: Use 2-5 words (e.g., "Simplify technical terms")',
  '2. Be Specific: Clear action verbs (e.g., "Add emojis", "Remove jargon")',
  "3. Avoid Redundancy: Don't repeat system instructions",
  "4. Examples of Good Prompts:",
  "  - Add emojis (2 words)",
  "  - Simplify for beginners (3 words)",
  "  - Add code examples (3 words)",
  "  - Make persuasive (2 words)",
  "",
  "Cost & Accuracy: Shorter prompts = Lower cost + Faster response",
].join("\n");

/** Every action the user can run, built-in first, by the id a shortcut names it with. */
export function allActions(customOptions: readonly CustomOption[]): { id: string; label: string; prompt: string }[] {
  return [
    ...ENHANCEMENT_OPTIONS.map(({ key, label, prompt }) => ({ id: key, label, prompt })),
    ...customOptions.map(({ id, label, prompt }) => ({ id, label, prompt })),
  ];
}
