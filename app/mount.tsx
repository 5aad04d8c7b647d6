import { App as AntApp, ConfigProvider } from "antd";
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";

import { decorativeStatusIcons } from "./lib/ui/decorative";
import { themeFor, useAppearance, type Appearance } from "./lib/ui/theme";

/** The providers every page's view is drawn in. */
export function WindowRoot({ appearance, children }: { appearance: Appearance; children: ReactNode }) {
  return (
    <StrictMode>
      <ConfigProvider theme={themeFor(appearance)} {...decorativeStatusIcons}>
        <AntApp>{children}</AntApp>
      </ConfigProvider>
    </StrictMode>
  );
}

/** The providers in the system's appearance of the moment. */
function FollowingWindowRoot({ children }: { children: ReactNode }) {
  return <WindowRoot appearance={useAppearance()}>{children}</WindowRoot>;
}

/**
 * Draws a page's window; it changes appearance when the system does. Markup
 * already in the root (a first frame drawn at build time) is replaced by the
 * first render.
 */
export function mountWindow(view: ReactNode): void {
  createRoot(document.getElementById("root")!).render(<FollowingWindowRoot>{view}</FollowingWindowRoot>);
}
