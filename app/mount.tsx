import { App as AntApp, ConfigProvider } from "antd";
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";

import { pickAppearance, themeFor } from "./lib/ui/theme";
import "./global.css";

/** Draws a page's window; its appearance is chosen once and kept until it closes. */
export function mountWindow(view: ReactNode): void {
  const appearance = pickAppearance();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <ConfigProvider theme={themeFor(appearance)}>
        <AntApp>{view}</AntApp>
      </ConfigProvider>
    </StrictMode>,
  );
}
