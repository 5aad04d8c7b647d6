/**
 * The listener half of a store read with useSyncExternalStore: the store keeps
 * its snapshot and calls `notify` after every change.
 */
export class ExternalStore<T> {
  private readonly listeners = new Set<() => void>();

  constructor(private snapshot: T) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): T => this.snapshot;

  /** Replaces the snapshot and tells every listener; the same value tells nobody. */
  set(next: T): void {
    if (Object.is(next, this.snapshot)) return;
    this.snapshot = next;
    this.notify();
  }

  notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}
