import { Flex } from "antd";

import type { CaptureShortcuts } from "../../lib/host";
import { BackgroundOptions } from "./BackgroundOptions";
import { CaptureRouteInfo } from "./CaptureRouteInfo";

/** How Parlevo runs in the background, and how captures reach it in this session. */
export function GeneralTab({ captureShortcuts = null }: { captureShortcuts?: CaptureShortcuts | null }) {
  return (
    <Flex vertical gap="large">
      <BackgroundOptions />
      <CaptureRouteInfo states={captureShortcuts} />
    </Flex>
  );
}
