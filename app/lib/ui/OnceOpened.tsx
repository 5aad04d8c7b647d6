import { Suspense, useState, type ReactNode } from "react";

/**
 * Renders its children from the first time `open` is true and keeps them
 * after, so a lazily loaded dialog is fetched on first use and still plays its
 * closing motion.
 */
export function OnceOpened({ open, children }: { open: boolean; children: ReactNode }) {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened ? <Suspense fallback={null}>{children}</Suspense> : null;
}
