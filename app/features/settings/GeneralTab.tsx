import { Flex } from "antd";

import { BackgroundOptions } from "./BackgroundOptions";
import { CaptureRouteInfo } from "./CaptureRouteInfo";

/** How Parlevo runs in the background, and how captures reach it in this session. */
export function GeneralTab() {
  return (
    <Flex vertical gap="large">
      <BackgroundOptions />
      <CaptureRouteInfo />
    </Flex>
  );
}
