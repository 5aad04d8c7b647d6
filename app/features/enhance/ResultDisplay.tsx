import {
  CheckCircleOutlined,
  CheckOutlined,
  CopyOutlined,
  DollarOutlined,
  ExclamationCircleOutlined,
  LoadingOutlined,
} from "@ant-design/icons";
import { Alert, App, Button, Flex, Space, Spin, Tag, Tooltip, Typography, theme } from "antd";
import { useEffect, useRef, useState } from "react";

import { clipboard } from "../../lib/host";
import { useAnnouncement } from "../../lib/ui/announce";
import { decorative } from "../../lib/ui/decorative";
import type { UsageEntry } from "../usage";
import { PartialText, ResultText, ShowChangesSwitch } from "./ResultText";

const { Paragraph, Text } = Typography;

/** How the automatic copy of this result went; the note beside it says so. */
export type AutoCopyState = "pending" | "copied" | "failed";

export interface ResultDisplayProps {
  result: string;
  /** The text the result was made from; with it the user may see what changed. */
  original?: string;
  loading: boolean;
  error?: string | null;
  usage?: UsageEntry | null;
  formatCost?: (cost: number) => string;
  formatTokens?: (tokens: number) => string;
  autoCopy?: AutoCopyState;
  /** Offered while loading: stops the request. */
  onCancel?: () => void;
  /** While loading, the answer so far when it streams in. */
  partial?: string;
}

const COPIED_MARK_MS = 3000;

/** Beside an answer that is still arriving: it is copied once it is complete. */
const STILL_WRITING = "Still writing… copied once complete.";

/** In place of an amount for a request to a server whose prices are not set. */
const UNKNOWN_COST = "unknown";
const UNKNOWN_COST_HINT = "No price is set for this server. Add its prices in Settings to count the cost.";

const FAILED = "Enhancement Failed";

export function ResultDisplay({
  result,
  original,
  loading,
  error,
  usage,
  formatCost,
  formatTokens,
  autoCopy = "copied",
  onCancel,
  partial = "",
}: ResultDisplayProps) {
  const { message } = App.useApp();
  const { token } = theme.useToken();
  const [copiedMark, setCopiedMark] = useState(false);
  const [showChanges, setShowChanges] = useState(false);
  // A copy through the control mends a failed automatic copy of the same text.
  const [copiedByHand, setCopiedByHand] = useState<string | null>(null);
  const markTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(markTimer.current), []);
  // The result reads itself out when it arrives; a failure interrupts whatever is being read.
  useAnnouncement(!loading && error ? `${FAILED}: ${error}` : null, "assertive");

  const copyResult = async () => {
    try {
      await clipboard.writeText(result);
    } catch {
      void message.error("Failed to copy text");
      return;
    }
    setCopiedByHand(result);
    setCopiedMark(true);
    clearTimeout(markTimer.current);
    markTimer.current = setTimeout(() => setCopiedMark(false), COPIED_MARK_MS);
  };

  if (loading && partial) {
    return (
      <Space orientation="vertical" size="middle" className="result-container">
        <Alert
          type="info"
          title={<PartialText partial={partial} className="result-paragraph" />}
        />
        <Flex align="center" gap="small">
          {decorative(LoadingOutlined, { spin: true })}
          <Text type="secondary">{STILL_WRITING}</Text>
          {onCancel && (
            <Button size="small" onClick={onCancel}>
              Cancel
            </Button>
          )}
        </Flex>
      </Space>
    );
  }

  if (loading) {
    return (
      <Flex vertical align="center" className="loading-container">
        <Spin size="large" indicator={decorative(LoadingOutlined, { className: "loading-icon", spin: true })} />
        <Paragraph type="secondary" style={{ marginTop: token.marginSM, marginBottom: 0 }}>
          Enhancing your text...
        </Paragraph>
        {onCancel && (
          <Button onClick={onCancel} style={{ marginTop: token.marginSM }}>
            Cancel
          </Button>
        )}
      </Flex>
    );
  }

  if (error) {
    // Announced above; as an alert of its own as well it would be read twice.
    return <Alert type="error" role={undefined} showIcon title={FAILED} description={error} />;
  }

  if (!result) return null;

  const clipboardState = copiedByHand === result ? "copied" : autoCopy;
  const showUsage = usage && formatCost && formatTokens;

  return (
    <Space orientation="vertical" size="middle" className="result-container">
      <Alert
        type="success"
        // A result, not an alert: it is announced once, politely, by the text itself.
        role={undefined}
        title={
          <ResultText
            result={result}
            original={original ?? ""}
            showChanges={showChanges && original !== undefined}
            className="result-paragraph"
          />
        }
        action={
          <Tooltip title={copiedMark ? "Copied!" : "Copy result"}>
            <Button
              type="text"
              size="small"
              aria-label="Copy result"
              icon={copiedMark ? decorative(CheckOutlined, { className: "success-icon" }) : decorative(CopyOutlined)}
              onClick={() => void copyResult()}
            />
          </Tooltip>
        }
      />
      <Flex justify="space-between" align="center" gap="small" wrap>
        <Space size="small">
          {original !== undefined && <ShowChangesSwitch checked={showChanges} onChange={setShowChanges} />}
          {clipboardState === "copied" && (
            <>
              {decorative(CheckCircleOutlined, { className: "success-icon" })}
              <Text type="secondary">Text copied to clipboard!</Text>
            </>
          )}
          {clipboardState === "failed" && (
            <>
              {decorative(ExclamationCircleOutlined, { style: { color: token.colorWarning } })}
              <Text type="secondary">
                The text could not be copied to the clipboard. Use the copy button beside the result.
              </Text>
            </>
          )}
        </Space>
        {showUsage && (
          <Space size="small">
            {usage.cost === null ? (
              <Tooltip title={UNKNOWN_COST_HINT}>
                <Tag color="blue" icon={decorative(DollarOutlined)}>
                  {UNKNOWN_COST}
                </Tag>
              </Tooltip>
            ) : (
              <Tag color="blue" icon={decorative(DollarOutlined)}>
                {formatCost(usage.cost)}
              </Tag>
            )}
            <Tag>{formatTokens(usage.totalTokens)} tokens</Tag>
          </Space>
        )}
      </Flex>
    </Space>
  );
}
