import { useEffect, useRef, useState } from "react";

import { clipboard } from "../host";

/**
 * Copies a text and shows `mark` for `ms` afterwards. Every copy starts its own
 * timer, and any timer that runs out clears the mark; a failed write marks
 * nothing.
 */
export function useCopyMark<T>(ms: number): { mark: T | null; copy: (text: string, mark: T) => Promise<void> } {
  const [mark, setMark] = useState<T | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const copy = async (text: string, value: T) => {
    try {
      await clipboard.writeText(text);
    } catch {
      return;
    }
    setMark(value);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setMark(null);
    }, ms);
    timers.current.add(timer);
  };

  return { mark, copy };
}
