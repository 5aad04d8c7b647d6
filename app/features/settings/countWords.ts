/** Words are runs of non-white-space characters, Unicode white space included. */
export function countWords(text: string): number {
  return text
    .trim()
    .split(/\s+/u)
    .filter((word) => word !== "").length;
}

export const MAX_LABEL_WORDS = 20;
export const MAX_PROMPT_WORDS = 115;
