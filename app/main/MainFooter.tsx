import { BugOutlined } from "@ant-design/icons";
import { Divider, Layout, Tooltip, Typography } from "antd";
import { useEffect, useRef, useState } from "react";

import { clipboard } from "../host";
import { about } from "./config";

const COPIED_MS = 2000;

export function MainFooter() {
  const [copied, setCopied] = useState(false);
  // Tracked here rather than by the tooltip, which stops reporting hover while held open.
  const [hovering, setHovering] = useState(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  // Each entry copies again and runs its own timer; an earlier timer still ends the mark.
  const copyContact = () => {
    clipboard.writeText(about.contactEmail).then(
      () => {
        setCopied(true);
        const timer = setTimeout(() => {
          timers.current.delete(timer);
          setCopied(false);
        }, COPIED_MS);
        timers.current.add(timer);
      },
      () => undefined,
    );
  };

  return (
    <Layout.Footer className="app-footer">
      <Typography.Text type="secondary">{about.copyright}</Typography.Text>
      <Divider orientation="vertical" />
      <Tooltip
        title={copied ? `Copied email, please send your issue to "${about.contactEmail}"` : about.contactEmail}
        open={copied || hovering}
      >
        <a
          className="footer-link"
          href={`mailto:${about.contactEmail}`}
          target="_blank"
          rel="noreferrer"
          onMouseEnter={() => {
            setHovering(true);
            copyContact();
          }}
          onMouseLeave={() => setHovering(false)}
          onFocus={() => setHovering(true)}
          onBlur={() => setHovering(false)}
        >
          <BugOutlined /> Report Issue
        </a>
      </Tooltip>
    </Layout.Footer>
  );
}
