import { BugOutlined } from "@ant-design/icons";
import { Divider, Layout, Tooltip, Typography } from "antd";
import { useState } from "react";

import { decorative } from "../../lib/ui/decorative";
import { useCopyMark } from "../../lib/ui/useCopyMark";
import { about } from "../../features/about";

const COPIED_MS = 2000;

export function MainFooter() {
  return (
    <Layout.Footer className="app-footer">
      <Typography.Text type="secondary">{about.copyright}</Typography.Text>
      {/* No address configured: no link that would lead nowhere. */}
      {about.contactEmail !== "" && <IssueLink />}
    </Layout.Footer>
  );
}

function IssueLink() {
  const { mark, copy } = useCopyMark<"contact">(COPIED_MS);
  const copied = mark !== null;
  // Tracked here rather than by the tooltip, which stops reporting hover while held open.
  const [hovering, setHovering] = useState(false);

  return (
    <>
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
          // Only a click copies: the user's clipboard is theirs until they ask.
          // Each click copies again and runs its own timer; an earlier timer still ends the mark.
          onClick={() => void copy(about.contactEmail, "contact")}
          onMouseEnter={() => setHovering(true)}
          onMouseLeave={() => setHovering(false)}
          onFocus={() => setHovering(true)}
          onBlur={() => setHovering(false)}
        >
          {decorative(BugOutlined)} Report Issue
        </a>
      </Tooltip>
    </>
  );
}
