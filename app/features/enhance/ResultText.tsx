import { Flex, Switch, Typography } from "antd";
import { lazy, Suspense } from "react";

import { useAnnouncement } from "../../lib/ui/announce";
import { UserText } from "../../lib/ui/UserText";

const { Text } = Typography;

// Loaded only when the user first asks for the changes: most results are read as they are.
const WordChanges = lazy(() => import("./WordChanges"));

const SHOW_CHANGES = "Show changes";

/** What the result and the answer still arriving are called for a screen reader. */
export const RESULT_NAME = "Enhanced text";
const PARTIAL_NAME = "Enhanced text so far";

export interface ResultTextProps {
  result: string;
  /** The text that was sent, compared with the result while `showChanges` is on. */
  original: string;
  showChanges: boolean;
  className: string;
  testId?: string;
}

/**
 * The result, or its word-level changes from the text that was sent. It is shown once the answer
 * is complete, and a screen reader reads it out then.
 */
export function ResultText({ result, original, showChanges, className, testId }: ResultTextProps) {
  useAnnouncement(`${RESULT_NAME}: ${result}`);
  return (
    <UserText name={RESULT_NAME} className={className} testId={testId}>
      {showChanges ? (
        <Suspense fallback={result}>
          <WordChanges original={original} result={result} />
        </Suspense>
      ) : (
        result
      )}
    </UserText>
  );
}

// While an answer arrives, its end is what moves: of a long one only the end is drawn, so each
// update costs the same however long the answer has grown.
const PARTIAL_TAIL = 10_000;

/** The end of `text`, at most PARTIAL_TAIL characters of it, never half a surrogate pair. */
export function partialTail(text: string): string {
  if (text.length <= PARTIAL_TAIL) return text;
  let start = text.length - PARTIAL_TAIL;
  if (/[\uDC00-\uDFFF]/.test(text.charAt(start))) start += 1;
  return `…${text.slice(start)}`;
}

/** The answer so far, while it streams in; not read out piece by piece: the complete result is. */
export function PartialText({ partial, className }: { partial: string; className: string }) {
  return (
    <UserText name={PARTIAL_NAME} className={className} testId="partial-result" busy>
      {partialTail(partial)}
    </UserText>
  );
}

export function ShowChangesSwitch({ checked, onChange }: { checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <Flex gap="small" align="center">
      <Switch size="small" aria-label={SHOW_CHANGES} checked={checked} onChange={onChange} />
      <Text type="secondary">{SHOW_CHANGES}</Text>
    </Flex>
  );
}
