import { Flex, Switch, Typography } from "antd";
import { useEffect, useState } from "react";

import { background, type BackgroundState } from "../../lib/host";
import { messageOf } from "../../lib/messageOf";

const { Text } = Typography;

type Option = keyof BackgroundState;

const OPTIONS: { key: Option; label: string; help: string; needs?: { key: Option; help: string } }[] = [
  {
    key: "keepRunning",
    label: "Keep running in the background",
    help: "Closing the window leaves Parlevo running, so its shortcuts keep working. Start Parlevo again to open the window; press Ctrl+Q in it to quit.",
  },
  {
    key: "startAtLogin",
    label: "Start at login",
    help: "Parlevo starts in the background when you log in, ready for its shortcuts.",
    // Starting hidden makes no sense when closing the window would end it; the host turns it off with that.
    needs: { key: "keepRunning", help: 'Turn on "Keep running in the background" to start Parlevo when you log in.' },
  },
];

/** The host keeps these, not the page: they must hold before any window opens. */
export function BackgroundOptions() {
  const [state, setState] = useState<BackgroundState | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    background.read().then(
      (read) => current && setState(read),
      (failure: unknown) => current && setProblem(messageOf(failure)),
    );
    return () => {
      current = false;
    };
  }, []);

  const change = (key: Option, on: boolean) => {
    setProblem(null);
    background.change({ [key]: on }).then(setState, (failure: unknown) => setProblem(messageOf(failure)));
  };

  return (
    <Flex vertical gap="middle">
      {OPTIONS.map(({ key, label, help, needs }) => {
        const unavailable = needs !== undefined && state !== null && !state[needs.key];
        return (
          <Flex key={key} gap="middle" align="start">
            <Switch
              aria-label={label}
              checked={state?.[key] ?? false}
              loading={state === null && problem === null}
              disabled={state === null || unavailable}
              onChange={(on) => change(key, on)}
            />
            <Flex vertical>
              <Text strong>{label}</Text>
              <Text type="secondary">{unavailable ? needs.help : help}</Text>
            </Flex>
          </Flex>
        );
      })}
      {problem && <Text type="danger">{problem}</Text>}
    </Flex>
  );
}
