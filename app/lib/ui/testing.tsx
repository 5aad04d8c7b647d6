// Renders views the way the entry mounts them, for tests.
import { render } from "@testing-library/react";
import { App as AntApp, ConfigProvider } from "antd";
import type { ReactElement } from "react";

import { decorativeStatusIcons } from "./decorative";
import { themeFor } from "./theme";

// jsdom has no media queries; the toolkit's responsive helpers need them.
if (typeof window.matchMedia !== "function") {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
      addListener: () => undefined,
      removeListener: () => undefined,
      dispatchEvent: () => false,
    }) as MediaQueryList;
}

if (typeof window.ResizeObserver !== "function") {
  window.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

// Styles are left out: they cost seconds per test under jsdom and no assertion reads them.
export function inApp(ui: ReactElement): ReactElement {
  return (
    <ConfigProvider theme={{ ...themeFor("light"), zeroRuntime: true }} {...decorativeStatusIcons}>
      <AntApp>{ui}</AntApp>
    </ConfigProvider>
  );
}

export function renderInApp(ui: ReactElement) {
  const rendered = render(inApp(ui));
  return { ...rendered, rerender: (next: ReactElement) => rendered.rerender(inApp(next)) };
}
