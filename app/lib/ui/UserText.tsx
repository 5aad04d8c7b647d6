import { Typography } from "antd";
import type { ReactNode } from "react";

export interface UserTextProps {
  /** What a person would call this text; a screen reader names the block by it. */
  name: string;
  className?: string;
  testId?: string;
  /** Set while the text is still arriving. */
  busy?: boolean;
  children: ReactNode;
}

/**
 * A block of the user's own text, or the rewrite of it: in whatever script it was written, it
 * runs in the direction its first letters give (right to left for Arabic or Hebrew), not the
 * window's.
 */
export function UserText({ name, className, testId, busy, children }: UserTextProps) {
  return (
    <Typography.Paragraph
      role="region"
      aria-label={name}
      aria-busy={busy || undefined}
      dir="auto"
      className={className}
      data-testid={testId}
    >
      {children}
    </Typography.Paragraph>
  );
}
