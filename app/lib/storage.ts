// The view layer's persistent key-value storage, shared by all windows.

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The stored text, or null when there is none or storage cannot be read. */
export function readStored(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

// Keys whose last write failed: a store that saves on every change would
// otherwise repeat the same line for as long as the storage stays full.
const failing = new Set<string>();

/** Writes the text; a refused write (quota, private mode) is logged once and reported as false. */
export function writeStored(key: string, text: string): boolean {
  try {
    const area = storage();
    if (!area) throw new Error("storage is not available");
    area.setItem(key, text);
    failing.delete(key);
    return true;
  } catch (failure) {
    if (!failing.has(key)) {
      failing.add(key);
      console.error(`Could not save ${key}:`, failure instanceof Error ? failure.message : String(failure));
    }
    return false;
  }
}

export function removeStored(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to keep consistent: a value that stays is read and removed next time.
  }
}
