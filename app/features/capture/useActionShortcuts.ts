import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { allActions, type Settings, type ShortcutRegistration } from "../settings";
import { captureSelectedText, type CaptureDeps } from "./pipeline";
import { inSight } from "./useCaptureShortcuts";
import { bindShortcut } from "./useGlobalShortcut";

type Registrations = Record<string, ShortcutRegistration>;

const bindingKey = (id: string, shortcut: string) => JSON.stringify([id, shortcut]);

/**
 * Binds each action's own shortcut for the life of the window: a press captures the
 * selection as the capture shortcut does and hands the action over to run. Only the
 * bindings a settings change touches are released or made, so the others never go
 * free for a moment. Returns what the host answered, by action id.
 */
export function useActionShortcuts(deps: CaptureDeps, settings: Settings): Registrations {
  const latest = useRef(deps);
  useLayoutEffect(() => {
    latest.current = deps;
  });
  const [registrations, setRegistrations] = useState<Registrations>({});
  const bindings = useRef(new Map<string, () => void>());

  const known = new Set(allActions(settings.customOptions).map((action) => action.id));
  const wanted = Object.entries(settings.actionShortcuts).filter(([id]) => known.has(id));
  // One text for the effect to compare: a new but equal settings object binds nothing anew.
  const wantedKey = JSON.stringify(wanted);

  useEffect(() => {
    const next = new Map((JSON.parse(wantedKey) as [string, string][]).map(([id, shortcut]) => [bindingKey(id, shortcut), [id, shortcut]]));
    const update = (id: string, shortcut: string, registration: ShortcutRegistration | null) =>
      setRegistrations((current) => {
        if (registration === null) {
          if (current[id]?.shortcut !== shortcut) return current;
          const rest = { ...current };
          delete rest[id];
          return rest;
        }
        return { ...current, [id]: registration };
      });

    for (const [key, release] of bindings.current) {
      if (next.has(key)) continue;
      release();
      bindings.current.delete(key);
      const [id, shortcut] = JSON.parse(key) as [string, string];
      update(id, shortcut, null);
    }
    for (const [key, [id, shortcut]] of next) {
      if (bindings.current.has(key)) continue;
      update(id, shortcut, { shortcut, state: "pending" });
      const release = bindShortcut(
        shortcut,
        () => captureSelectedText(inSight(latest.current), id),
        (outcome) => update(id, shortcut, { shortcut, ...outcome }),
      );
      bindings.current.set(key, release);
    }
  }, [wantedKey]);

  useEffect(() => {
    const held = bindings.current;
    return () => {
      for (const release of held.values()) release();
      held.clear();
    };
  }, []);

  return registrations;
}
