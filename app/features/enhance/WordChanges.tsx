import { diffWords, type ChangeObject } from "diff";
import { Fragment, useMemo } from "react";

export interface WordChangesProps {
  original: string;
  result: string;
}

// Words as the script has them: without it, Arabic, Hebrew or Chinese would be compared letter by letter.
const words = typeof Intl.Segmenter === "function" ? new Intl.Segmenter(undefined, { granularity: "word" }) : undefined;

const MARKS = {
  removed: { Tag: "del", title: "Removed", className: "word-removed" },
  added: { Tag: "ins", title: "Added", className: "word-added" },
} as const;

/** A removed run met by the added run that replaces it (or the other way round) with no space between. */
function touches(part: ChangeObject<string>, next: ChangeObject<string> | undefined): boolean {
  if (!next || !(part.added || part.removed) || !(next.added || next.removed) || part.added === next.added) return false;
  return !/\s$/.test(part.value) && !/^\s/.test(next.value);
}

/**
 * The result with the words it drops struck through and the words it adds underlined, so the
 * changes read without the colours too; a space parts a dropped word from the one put in its
 * place, so "dont" and "don't" do not read as "dontdon't".
 */
export default function WordChanges({ original, result }: WordChangesProps) {
  const parts = useMemo(() => diffWords(original, result, { intlSegmenter: words }), [original, result]);
  return (
    <>
      {parts.map((part, index) => {
        const mark = part.removed ? MARKS.removed : part.added ? MARKS.added : null;
        const gap = touches(part, parts[index + 1]) && <span className="word-change-gap"> </span>;
        if (!mark) return <span key={index}>{part.value}</span>;
        const { Tag, title, className } = mark;
        return (
          <Fragment key={index}>
            <Tag title={title} className={className}>
              {part.value}
            </Tag>
            {gap}
          </Fragment>
        );
      })}
    </>
  );
}
