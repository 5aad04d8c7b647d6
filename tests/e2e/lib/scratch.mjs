// Temporary folders of one test process. Each is removed when its owner stops,
// or at the latest when the process exits, so a failed test leaves nothing in
// the temporary directory either.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const pending = new Set();

function remove(dir) {
  pending.delete(dir);
  try {
    rmSync(dir, { recursive: true, force: true });
  } catch {
    // A process that outlived its test may still be writing there; nothing else to do.
  }
}

process.on("exit", () => [...pending].forEach(remove));

/** A fresh folder named `prefix` plus a random part; remove() deletes it at once. */
export function scratchDir(prefix) {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  pending.add(dir);
  return { dir, remove: () => remove(dir) };
}
