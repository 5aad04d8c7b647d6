// Build time only (scripts/prerender.mjs runs it under jsdom): the main window's
// first frame, as the page's first render draws it before any stored setting or
// host answer has arrived, so that the window paints before the script has run.
import { createCache, extractStyle, StyleProvider } from "@ant-design/cssinjs";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";

import { WindowRoot } from "./mount";
import type { Appearance } from "./lib/ui/theme";
import { MainWindow } from "./windows/MainWindow";

export interface FirstFrame {
  /** The root's markup, the same in either appearance. */
  html: string;
  /** The toolkit's styles with the light appearance's variables. */
  css: string;
  /** The dark appearance's variables alone. */
  darkVariables: string;
}

/** The markup, and the styles of `types` the toolkit made for it, read before the unmount drops them. */
function draw(appearance: Appearance, types: ("style" | "token" | "cssVar")[]) {
  const cache = createCache();
  const container = document.createElement("div");
  const root = createRoot(container);
  flushSync(() =>
    root.render(
      <StyleProvider cache={cache}>
        <WindowRoot appearance={appearance}>
          <MainWindow />
        </WindowRoot>
      </StyleProvider>,
    ),
  );
  const html = container.innerHTML;
  const css = extractStyle(cache, { plain: true, types });
  root.unmount();
  return { html, css };
}

export function drawFirstFrame(): FirstFrame {
  const light = draw("light", ["style", "token", "cssVar"]);
  const dark = draw("dark", ["token", "cssVar"]);
  if (dark.html !== light.html) throw new Error("the main window's markup differs between the appearances");
  // The list of extracted paths, by which the page's toolkit skips styles the sheet has, is the light one's.
  const darkVariables = dark.css.replace(/\.data-ant-cssinjs-cache-path\{[^}]*\}/, "");
  return { html: light.html, css: light.css, darkVariables };
}
