import {
  CheckOutlined,
  CodeOutlined,
  CopyOutlined,
  CopyrightOutlined,
  GlobalOutlined,
  HeartOutlined,
  LockOutlined,
  MailOutlined,
  TagOutlined,
  UserOutlined,
} from "@ant-design/icons";
import { Button, Collapse, Descriptions, Divider, Modal, QRCode, Space, Tag, Typography, theme } from "antd";
import { useEffect, useMemo, useState, type ReactNode } from "react";

import { app, hostSettings, type Settings } from "../../lib/host";
import { COMPATIBLE_PROVIDER } from "../settings";
import { BUNDLE_ID, PACKAGE_NAME, PACKAGE_VERSION, about, donation, donationConfigured } from "./config";
import { useCopyMark } from "../../lib/ui/useCopyMark";
import { vietQrPayload } from "./vietQr";

const { Link, Text } = Typography;

type RowKey = "package" | "bundle" | "product" | "version";

const COPIED_MARK_MS = 2000;
const QR_SIZE = 150;
const QR_QUIET_ZONE = 10;

export interface AboutModalProps {
  open: boolean;
  onClose: () => void;
}

function IconLabel({ icon, text }: { icon: ReactNode; text: string }) {
  return (
    <Space size="small" align="center">
      {icon}
      {text}
    </Space>
  );
}

/** Where the text goes, as the privacy statement says it for the provider in force. */
function processingText(settings: Pick<Settings, "provider" | "compatible"> | null): string {
  const opening = "When you use Parlevo with your configured API key, your text content is sent directly to your chosen AI provider";
  const ownTerms = "whose privacy terms are those of whoever runs it";
  if (settings?.provider === COMPATIBLE_PROVIDER) {
    const address = settings.compatible.baseUrl.trim();
    const server = address === "" ? "the OpenAI-compatible server you connect in the settings" : `the OpenAI-compatible server at ${address}`;
    return `${opening} for processing: ${server}, ${ownTerms}. For OpenAI and Google, please review their privacy policies:`;
  }
  return (
    `${opening} (OpenAI, Google or an OpenAI-compatible server you connect) for processing. ` +
    `A server you connect follows the privacy terms of whoever runs it; for OpenAI and Google, please review their privacy policies:`
  );
}

export function AboutModal({ open, onClose }: AboutModalProps) {
  const { token } = theme.useToken();
  const [buildVersion, setBuildVersion] = useState("");
  const [productName, setProductName] = useState("");
  const [hoveredRow, setHoveredRow] = useState<RowKey | null>(null);
  const { mark: copiedRow, copy: copyValue } = useCopyMark<RowKey>(COPIED_MARK_MS);
  const [openPanels, setOpenPanels] = useState<string[]>([]);
  const [settings, setSettings] = useState<Settings | null>(null);

  useEffect(() => {
    if (!open) return;
    app.getVersion().then(setBuildVersion, () => undefined);
    app.getName().then(setProductName, () => undefined);
    // Where the text goes follows the provider in force, also when it changes while the dialog is open.
    hostSettings.read().then((state) => setSettings(state.settings), () => undefined);
    return hostSettings.onChanged((state) => setSettings(state.settings));
  }, [open]);

  const supportable = donationConfigured(donation);
  const qrPayload = useMemo(
    () =>
      supportable
        ? vietQrPayload({ bankBin: donation.bankBin, accountNumber: donation.accountNumber, purpose: "Support Parlevo" })
        : "",
    [supportable],
  );

  const technicalValue = (label: string, value: string, row: RowKey) => {
    const hovered = hoveredRow === row;
    const copied = copiedRow === row;
    return (
      <Space
        size="small"
        align="center"
        onMouseEnter={() => setHoveredRow(row)}
        onMouseLeave={() => setHoveredRow(null)}
      >
        <Text style={{ color: token.colorTextSecondary, fontFamily: token.fontFamilyCode, fontSize: token.fontSizeSM }}>
          {value}
        </Text>
        <Button
          type="text"
          size="small"
          aria-label={`Copy ${label}`}
          icon={copied ? <CheckOutlined /> : <CopyOutlined />}
          onClick={() => void copyValue(value, row)}
          style={{
            padding: "0 4px",
            height: 20,
            minWidth: 20,
            color: copied ? token.colorSuccess : undefined,
            opacity: hovered || copied ? 1 : 0,
            transition: "opacity 0.2s",
            pointerEvents: hovered ? "auto" : "none",
          }}
        />
      </Space>
    );
  };

  // A minimum rather than a fixed width: with wider system fonts a label grows instead of
  // wrapping or running into its value.
  const labelStyle = { fontWeight: token.fontWeightStrong, whiteSpace: "nowrap" } as const;

  const technicalRows: { label: string; value: string; row: RowKey }[] = [
    { label: "Package Name", value: PACKAGE_NAME, row: "package" },
    { label: "Bundle ID", value: BUNDLE_ID, row: "bundle" },
    { label: "Product Name", value: productName, row: "product" },
    { label: "Build Version", value: buildVersion, row: "version" },
  ];

  return (
    <Modal title="About Parlevo" open={open} onCancel={onClose} footer={null} width={500}>
      <Descriptions
        column={1}
        size="small"
        styles={{ label: { ...labelStyle, minWidth: 100 }, content: { color: token.colorText } }}
        items={[
          {
            key: "version",
            label: <IconLabel icon={<TagOutlined />} text="Version" />,
            children: <Tag color="blue">v{PACKAGE_VERSION}</Tag>,
          },
          about.author && {
            key: "author",
            label: <IconLabel icon={<UserOutlined />} text="Author" />,
            children: about.author,
          },
          about.contactEmail && {
            key: "email",
            label: <IconLabel icon={<MailOutlined />} text="Email" />,
            children: (
              <Link href={`mailto:${about.contactEmail}`} target="_blank">
                {about.contactEmail}
              </Link>
            ),
          },
          about.website && {
            key: "website",
            label: <IconLabel icon={<GlobalOutlined />} text="Website" />,
            children: (
              <Link href={about.website} target="_blank" rel="noreferrer" ellipsis>
                {about.website}
              </Link>
            ),
          },
          about.copyright && {
            key: "copyright",
            label: <IconLabel icon={<CopyrightOutlined />} text="Copyright" />,
            children: about.copyright,
          },
        ].filter((item) => !!item)}
      />

      <Divider>
        <Text type="secondary" style={{ fontSize: token.fontSizeSM }}>
          <CodeOutlined /> Technical Details
        </Text>
      </Divider>

      <Descriptions
        column={1}
        size="small"
        styles={{ label: { ...labelStyle, minWidth: 120 } }}
        items={technicalRows
          .filter(({ value }) => value !== "")
          .map(({ label, value, row }) => ({ key: row, label, children: technicalValue(label, value, row) }))}
      />

      <Divider />

      <Collapse
        ghost
        size="small"
        activeKey={openPanels}
        onChange={(keys) => setOpenPanels(keys)}
        items={[
          {
            key: "privacy",
            label: (
              <Space size="small">
                <LockOutlined style={{ color: token.colorPrimary }} />
                <Text strong>Privacy &amp; Security</Text>
              </Space>
            ),
            children: (
              <Space orientation="vertical" size="middle" style={{ paddingLeft: 24 }}>
                <Text type="secondary">Your privacy is our priority. Parlevo is designed with security in mind:</Text>
                <Space orientation="vertical" size="small">
                  <Text>
                    <Text strong>• Third-Party AI Processing:</Text> {processingText(settings)}
                  </Text>
                  <Space orientation="vertical" size={4} style={{ paddingLeft: 16 }}>
                    <Link href={about.openAiPrivacyPolicy} target="_blank" rel="noreferrer" style={{ fontSize: token.fontSizeSM }}>
                      → OpenAI Privacy Policy
                    </Link>
                    <Link href={about.googlePrivacyPolicy} target="_blank" rel="noreferrer" style={{ fontSize: token.fontSizeSM }}>
                      → Google Privacy Policy
                    </Link>
                  </Space>
                  <Text>
                    <Text strong>• No Analytics or Tracking:</Text> We don&apos;t use any analytics, tracking, or
                    telemetry. Your usage patterns and data remain completely private.
                  </Text>
                </Space>
              </Space>
            ),
          },
          supportable && {
            key: "support",
            label: (
              <Space size="small">
                <HeartOutlined style={{ color: token.colorError }} />
                <Text strong>Support Development</Text>
              </Space>
            ),
            children: (
              <Space orientation="vertical" size="middle" align="center" style={{ width: "100%" }}>
                <div
                  role="img"
                  aria-label="VietQR - Support Parlevo"
                  // Dark modules on white with a quiet zone, in either appearance, so banking apps can read it.
                  style={{
                    width: QR_SIZE,
                    height: QR_SIZE,
                    padding: QR_QUIET_ZONE,
                    background: "#ffffff",
                    borderRadius: token.borderRadiusLG,
                  }}
                >
                  <QRCode
                    type="svg"
                    value={qrPayload}
                    size={QR_SIZE - 2 * QR_QUIET_ZONE}
                    bordered={false}
                    color="#000000"
                    bgColor="#ffffff"
                    style={{ padding: 0 }}
                  />
                </div>
                <Text type="secondary" style={{ fontSize: token.fontSizeSM, textAlign: "center", display: "block" }}>
                  Scan to support via VietQR <br />({donation.accountNumber} - {donation.bankName})
                </Text>
              </Space>
            ),
          },
        ].filter((item) => !!item)}
      />
    </Modal>
  );
}
