import { theme } from "antd";
import { diffWordsWithSpace } from "diff";
import { useMemo } from "react";

export interface WordChangesProps {
  original: string;
  result: string;
}

/**
 * The result with the words it drops struck through and the words it adds underlined, so the
 * changes read without the colours too.
 */
export default function WordChanges({ original, result }: WordChangesProps) {
  const { token } = theme.useToken();
  const parts = useMemo(() => diffWordsWithSpace(original, result), [original, result]);
  const marks = {
    removed: { Tag: "del", title: "Removed", color: token.colorErrorText, background: token.colorErrorBg },
    added: { Tag: "ins", title: "Added", color: token.colorSuccessText, background: token.colorSuccessBg },
  } as const;
  return (
    <>
      {parts.map((part, index) => {
        const mark = part.removed ? marks.removed : part.added ? marks.added : null;
        if (!mark) return <span key={index}>{part.value}</span>;
        const { Tag, title, color, background } = mark;
        return (
          <Tag key={index} title={title} style={{ color, background }}>
            {part.value}
          </Tag>
        );
      })}
    </>
  );
}
