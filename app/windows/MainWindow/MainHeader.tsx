import { InfoCircleOutlined, SettingOutlined } from "@ant-design/icons";
import { Button, Divider, Flex, Layout, Tag, Typography } from "antd";

import type { TokenStats } from "../../features/usage";

const { Text, Title } = Typography;

/** The amount of the priced requests, and how many went unpriced; "unknown" when none had a price. */
function costTotal({ totalCost, requestCount, unpricedCount }: TokenStats, formatCost: (cost: number) => string): string {
  if (unpricedCount === 0) return formatCost(totalCost);
  if (unpricedCount >= requestCount) return "unknown";
  return `${formatCost(totalCost)} + ${unpricedCount} unpriced`;
}

export const HINTS = {
  noShortcut: "No shortcut runs Parlevo yet: set one up in Settings → Shortcuts",
  notYetKnown: "Type or paste text below to enhance it",
};

export interface MainHeaderProps {
  /**
   * Key caps of the capture shortcut, in the platform's own wording, when something holds it;
   * "none" when nothing does; null until the host has said.
   */
  keyCaps: readonly string[] | "none" | null;
  stats: TokenStats;
  formatCost: (cost: number) => string;
  formatTokens: (tokens: number) => string;
  onOpenAbout: () => void;
  onOpenSettings: () => void;
}

export function MainHeader({ keyCaps, stats, formatCost, formatTokens, onOpenAbout, onOpenSettings }: MainHeaderProps) {
  return (
    <Layout.Header className="app-header">
      <Flex align="center" gap="middle">
        <img src="/favicon.png" alt="Parlevo" className="app-logo" />
        <Flex vertical>
          <Title level={5} className="app-title">
            Parlevo
          </Title>
          <Text type="secondary" className="app-subtitle">
            {keyCaps === null ? (
              HINTS.notYetKnown
            ) : keyCaps === "none" ? (
              HINTS.noShortcut
            ) : (
              <>
                Select text, then press{" "}
                {keyCaps.map((cap, index) => (
                  <span key={index}>
                    {index > 0 && " "}
                    <Tag style={{ marginInlineEnd: 0 }}>{cap}</Tag>
                  </span>
                ))}{" "}
                to enhance
              </>
            )}
          </Text>
        </Flex>
        <Flex align="center" gap="middle" style={{ marginInlineStart: "auto" }}>
          {(stats.totalCost > 0 || stats.unpricedCount > 0) && (
            <>
              <Flex vertical align="end" style={{ lineHeight: "normal" }} aria-label="Usage totals">
                <Text type="secondary" className="stats-text-primary">
                  Total: {costTotal(stats, formatCost)}
                </Text>
                <Text type="secondary" className="stats-text-secondary">
                  {formatTokens(stats.totalTokens)} tokens • {stats.requestCount} requests
                </Text>
              </Flex>
              <Divider orientation="vertical" style={{ height: 32, margin: 0 }} />
            </>
          )}
          <Flex gap="small">
            <Button type="text" icon={<InfoCircleOutlined />} aria-label="About Parlevo" onClick={onOpenAbout} />
            <Button type="text" icon={<SettingOutlined />} aria-label="Settings" onClick={onOpenSettings} />
          </Flex>
        </Flex>
      </Flex>
    </Layout.Header>
  );
}
