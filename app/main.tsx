import { App as AntApp, ConfigProvider } from "antd";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { App } from "./App";
import { pickAppearance, themeFor } from "./lib/ui/theme";
import "./global.css";

// Chosen once: a window keeps its appearance until it closes.
const appearance = pickAppearance();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ConfigProvider theme={themeFor(appearance)}>
      <AntApp>
        <App />
      </AntApp>
    </ConfigProvider>
  </StrictMode>,
);
