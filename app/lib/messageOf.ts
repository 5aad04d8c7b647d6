/** The message of a failure of any kind, empty when it has none. */
export function messageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  if (failure && typeof failure === "object" && "message" in failure && typeof failure.message === "string") {
    return failure.message;
  }
  return "";
}

/** The text ending as a sentence does, to be followed by another. */
export function sentence(text: string): string {
  return /[.!?]$/.test(text) ? text : `${text}.`;
}
