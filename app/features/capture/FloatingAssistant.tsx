import { CopyOutlined, LoadingOutlined, StarOutlined, ThunderboltOutlined } from "@ant-design/icons";
import { Alert, Button, Card, Layout, Space, Tag, Typography, message as staticMessage } from "antd";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

import { call, clipboard, currentWindow, type EnhancePrompt } from "../../lib/host";
import { messageOf, sentence } from "../../lib/messageOf";
import { useAnnouncement } from "../../lib/ui/announce";
import { decorative } from "../../lib/ui/decorative";
import { UserText } from "../../lib/ui/UserText";
import { wording } from "../../lib/wording";
import {
  InstructionField,
  MAX_TEXT_LENGTH,
  PartialText,
  ResultText,
  ShowChangesSwitch,
  lengthCounter,
  useEnhance,
} from "../enhance";
import { ENHANCEMENT_OPTIONS, allActions, type Settings } from "../settings";
import { costTotal, type UseTokenStats, type UsageEntry } from "../usage";
import type { HandedAction } from "./useCaptureArrival";

const { Text, Title } = Typography;

/** Shown instead of the auto-copied note when the clipboard refused the result. */
export const NOT_COPIED = "The text could not be copied to the clipboard. Press Copy Again to try once more.";

/** In place of an amount for a request to a server whose prices are not set. */
const UNKNOWN_COST = "cost unknown";

const FAILED = "Enhancement Failed";
const TOO_LONG = "Text Too Long";

/** Why a capture over the limit is not sent; unlike the text box, the window cannot shorten it. */
export function tooLongMessage(length: number): string {
  return `The text is ${length} characters long and Parlevo enhances at most ${MAX_TEXT_LENGTH} at a time. Select a shorter part of it and capture that.`;
}
const NOT_PASTED = "Not Pasted";
/** Said when the host gave no reason; the host's own reasons already say how to paste by hand. */
const PASTE_FAILED = `The paste could not be sent. ${wording.pasteYourself}`;

const COUNTDOWN_SECONDS = 3;
const CLOSE_AFTER_MS = 3000;

function closeWindow(): void {
  currentWindow()
    .close()
    .catch(() => undefined);
}

export interface FloatingAssistantProps {
  captured: string;
  /** The action a one-key shortcut handed over with the text: run once, as if its button were pressed. */
  action?: HandedAction | null;
  /** From the window's one settings store and one ledger. */
  settings: Settings;
  usage: UseTokenStats;
  /** The settings store's: an instruction saved as an action reaches every window through the host. */
  onAddCustomOption?: (option: { label: string; prompt: string }) => Promise<boolean>;
}

export function FloatingAssistant({ captured, action = null, settings, usage, onAddCustomOption }: FloatingAssistantProps) {
  const { stats, formatCost, formatTokens } = usage;
  const { enhance: send, cancel, loading, error, partial } = useEnhance();
  const tooLong = captured.length > MAX_TEXT_LENGTH;
  const [messageApi, messageHolder] = staticMessage.useMessage();
  // A failure interrupts whatever is being read; the result announces itself.
  useAnnouncement(!loading && error ? `${FAILED}: ${error}` : null, "assertive");

  const [result, setResult] = useState("");
  const [copyState, setCopyState] = useState<"pending" | "copied" | "failed">("pending");
  const [lastUsage, setLastUsage] = useState<UsageEntry | null>(null);
  const [countdown, setCountdown] = useState<number | null>(null);
  const [showChanges, setShowChanges] = useState(false);
  const [pasteProblem, setPasteProblem] = useState<string | null>(null);

  // Below the result, the reason a paste failed would sit out of sight in the small window.
  const pasteProblemBox = useRef<HTMLDivElement>(null);
  const revealPasteProblem = useCallback(() => pasteProblemBox.current?.scrollIntoView?.({ block: "nearest" }), []);
  useLayoutEffect(() => {
    if (pasteProblem !== null) revealPasteProblem();
  }, [pasteProblem, revealPasteProblem]);

  // Set once the window is going away: a request that answers afterwards must not copy or record.
  const closing = useRef(false);
  const ticker = useRef<ReturnType<typeof setInterval> | undefined>(undefined);
  const closer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    closing.current = false;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      closing.current = true;
      // The host ends the transfer too: nothing is copied or recorded.
      cancel();
      closeWindow();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      closing.current = true;
      cancel();
      window.removeEventListener("keydown", onKey);
      clearInterval(ticker.current);
      clearTimeout(closer.current);
    };
  }, [cancel]);

  /**
   * Out of the way first, so the focus can go back to the application the text came from; the
   * window closes once the result is pasted there, or comes back to say why it was not.
   */
  const pasteInPlace = useCallback(async () => {
    const own = currentWindow();
    try {
      await own.hide();
    } catch {
      // The host still gives the focus back over it.
    }
    try {
      await call("paste_in_place");
      closing.current = true;
      closeWindow();
    } catch (failure) {
      setPasteProblem(messageOf(failure) || PASTE_FAILED);
      own
        .show()
        .then(() => {
          revealPasteProblem();
          return own.focus();
        })
        .catch(() => undefined);
    }
  }, [revealPasteProblem]);

  const enhance = useCallback(
    async (prompt: EnhancePrompt) => {
      if (captured.trim() === "" || tooLong) return;
      setPasteProblem(null);
      // What was said about the last result's copy is stale once another request starts.
      setCopyState("pending");
      const outcome = await send({
        ...prompt,
        text: captured,
        unwanted: () => closing.current,
        onAnswer: ({ text, usage: recorded }) => {
          setResult(text);
          setCopyState("pending");
          setLastUsage(recorded);
        },
      });
      if (outcome === "not-copied") setCopyState("failed");
      if (closing.current || outcome === "dropped" || outcome === "cancelled") return;
      if (outcome === "copied") {
        setCopyState("copied");
        if (settings.pasteInPlace) {
          await pasteInPlace();
          return;
        }
        messageApi.success("Enhanced text copied to clipboard!", 2);
      } else {
        messageApi.error("Enhancement failed. Please check your settings.");
      }
    },
    [captured, tooLong, settings, send, messageApi, pasteInPlace],
  );

  // An action deleted since its shortcut was pressed is dropped: the window waits for a click.
  const ran = useRef<HandedAction | null>(null);
  useEffect(() => {
    if (action === null || ran.current === action) return;
    ran.current = action;
    if (allActions(settings.customOptions).some((option) => option.id === action.id)) void enhance({ actionId: action.id });
  }, [action, enhance, settings.customOptions]);

  const copyAgain = async () => {
    if (result === "") return;
    try {
      await clipboard.writeText(result);
    } catch {
      messageApi.error("Failed to copy text");
      return;
    }
    setCopyState("copied");
    messageApi.success("Text copied again!", 1.5);
    // A further press copies again but keeps the first press's countdown and closing time.
    if (closer.current !== undefined) return;
    let left = COUNTDOWN_SECONDS;
    setCountdown(left);
    ticker.current = setInterval(() => {
      if (left <= 1) {
        clearInterval(ticker.current);
        setCountdown(null);
        return;
      }
      left -= 1;
      setCountdown(left);
    }, 1000);
    closer.current = setTimeout(() => {
      closing.current = true;
      closeWindow();
    }, CLOSE_AFTER_MS);
  };

  return (
    <Layout className="floating-container">
      {messageHolder}
      <Layout.Header className="floating-header">
        <Space size="small" align="center">
          <span className="floating-logo">{decorative(ThunderboltOutlined)}</span>
          <Space orientation="vertical" size={0}>
            <Title level={5} className="floating-title">
              Parlevo
            </Title>
            {stats.requestCount > 0 && (
              <Text type="secondary" className="floating-stats-text">
                {costTotal(stats, formatCost, UNKNOWN_COST)} • {formatTokens(stats.totalTokens)} tokens
              </Text>
            )}
          </Space>
        </Space>
      </Layout.Header>

      <Layout.Content className="floating-content">
        <Space orientation="vertical" size="middle" className="floating-content-space">
          <div className="original-text-section">
            <Text type="secondary" strong className="section-label">
              Original Text
            </Text>
            <Card size="small" className="original-text-card">
              <UserText name="Original text" className="original-text-content" testId="original-text">
                {captured}
              </UserText>
            </Card>
            {tooLong ? (
              <Text type="danger">{lengthCounter(captured.length)}</Text>
            ) : (
              <Text type="secondary">{captured.length} characters</Text>
            )}
          </div>

          {tooLong && <Alert type="warning" showIcon title={TOO_LONG} description={tooLongMessage(captured.length)} />}

          <div className="enhancement-section">
            <Text type="secondary" strong className="section-label">
              Choose Enhancement
            </Text>
            <div className="enhancement-buttons">
              {ENHANCEMENT_OPTIONS.map((option) => (
                <Button
                  key={option.key}
                  size="small"
                  icon={option.icon}
                  disabled={loading || tooLong}
                  onClick={() => void enhance({ actionId: option.key })}
                >
                  {option.label}
                </Button>
              ))}
              {settings.customOptions.map((option) => (
                <Button
                  key={option.id}
                  size="small"
                  type="dashed"
                  icon={decorative(StarOutlined)}
                  disabled={loading || tooLong}
                  onClick={() => void enhance({ actionId: option.id })}
                >
                  {option.label}
                </Button>
              ))}
            </div>
            <InstructionField
              size="small"
              onRun={(instruction) => void enhance({ instruction })}
              busy={loading || tooLong}
              customOptions={settings.customOptions}
              onAddCustomOption={onAddCustomOption}
              notify={messageApi}
            />
          </div>

          {loading && (
            <Alert
              type="info"
              showIcon
              icon={decorative(LoadingOutlined, { spin: true })}
              title="Enhancing text..."
              action={
                <Button size="small" onClick={cancel}>
                  Cancel
                </Button>
              }
            />
          )}

          {loading && partial && (
            <Card size="small" className="result-text-card">
              <PartialText partial={partial} className="result-text" />
            </Card>
          )}

          {/* Announced above; as an alert of its own as well it would be read twice. */}
          {error && <Alert type="error" role={undefined} showIcon title={FAILED} description={error} />}

          {result !== "" && !loading && (
            <Card size="small" type="inner" className="result-card">
              <Space orientation="vertical" size="small" className="result-space">
                <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", gap: 8 }}>
                  <Text type="secondary" strong className="section-label">
                    ✨ Enhanced Result
                  </Text>
                  {lastUsage && (
                    <span>
                      <Tag color="blue">{formatTokens(lastUsage.totalTokens)} tokens</Tag>
                      <Tag color="green">{lastUsage.cost === null ? UNKNOWN_COST : formatCost(lastUsage.cost)}</Tag>
                    </span>
                  )}
                </div>
                <Card size="small" className="result-text-card">
                  <ResultText
                    result={result}
                    original={captured}
                    showChanges={showChanges}
                    className="result-text"
                    testId="result-text"
                  />
                </Card>
                <ShowChangesSwitch checked={showChanges} onChange={setShowChanges} />
                <Button type="primary" block icon={decorative(CopyOutlined)} onClick={() => void copyAgain()}>
                  Copy Again
                </Button>
                {pasteProblem !== null && (
                  <div ref={pasteProblemBox}>
                    <Alert type="warning" showIcon title={NOT_PASTED} description={sentence(pasteProblem)} />
                  </div>
                )}
                {countdown !== null ? (
                  <Alert type="info" showIcon title={`Closing in ${countdown}s...`} />
                ) : copyState === "copied" ? (
                  <Alert type="success" showIcon title={wording.autoCopied} />
                ) : copyState === "failed" ? (
                  <Alert type="warning" showIcon title={NOT_COPIED} />
                ) : null}
              </Space>
            </Card>
          )}
        </Space>
      </Layout.Content>

      <Layout.Footer className="floating-footer">
        <Text type="secondary">
          Press <Tag>ESC</Tag> to close
        </Text>
      </Layout.Footer>
    </Layout>
  );
}
