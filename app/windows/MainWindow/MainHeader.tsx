import { InfoCircleOutlined, SettingOutlined } from "@ant-design/icons";
import { Button, Divider, Flex, Layout, Tag, Typography } from "antd";

import { decorative } from "../../lib/ui/decorative";
import { costTotal, type TokenStats } from "../../features/usage";

const { Text, Title } = Typography;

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
  onOpenUsage: () => void;
}

export function MainHeader({
  keyCaps,
  stats,
  formatCost,
  formatTokens,
  onOpenAbout,
  onOpenSettings,
  onOpenUsage,
}: MainHeaderProps) {
  return (
    <Layout.Header className="app-header">
      <Flex align="center" gap="middle">
        {/* The title beside it says the name. */}
        <img src="/favicon.png" alt="" className="app-logo" />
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
          {stats.requestCount > 0 && (
            <>
              <Button type="text" className="stats-button" title="Show usage" onClick={onOpenUsage}>
                <Flex vertical align="end" style={{ lineHeight: "normal" }}>
                  <Text type="secondary" className="stats-text-primary">
                    Total: {costTotal(stats, formatCost, "unknown")}
                  </Text>
                  <Text type="secondary" className="stats-text-secondary">
                    {formatTokens(stats.totalTokens)} tokens • {stats.requestCount} requests
                  </Text>
                </Flex>
              </Button>
              <Divider orientation="vertical" style={{ height: 32, margin: 0 }} />
            </>
          )}
          <Flex gap="small">
            <Button type="text" icon={decorative(InfoCircleOutlined)} aria-label="About Parlevo" onClick={onOpenAbout} />
            <Button type="text" icon={decorative(SettingOutlined)} aria-label="Settings" onClick={onOpenSettings} />
          </Flex>
        </Flex>
      </Flex>
    </Layout.Header>
  );
}
