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
  return (
    <>
      {parts.map((part, index) => {
        if (part.removed) {
          return (
            <del
              key={index}
              title="Removed"
              className="change-removed"
              style={{ color: token.colorErrorText, background: token.colorErrorBg }}
            >
              {part.value}
            </del>
          );
        }
        if (part.added) {
          return (
            <ins
              key={index}
              title="Added"
              className="change-added"
              style={{ color: token.colorSuccessText, background: token.colorSuccessBg }}
            >
              {part.value}
            </ins>
          );
        }
        return <span key={index}>{part.value}</span>;
      })}
    </>
  );
}
