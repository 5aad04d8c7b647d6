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
  /** The toolkit's styles, which hold no colour of their own, and the list of them its page-time half skips. */
  styles: string;
  /** The theme's variables in each appearance. */
  variables: Record<Appearance, string>;
}

// Every extract ends with the list of extracted paths; only the styles' own list is wanted.
const withoutPathList = (css: string) => css.replace(/\.data-ant-cssinjs-cache-path\{[^}]*\}/, "");

/** The markup and what the toolkit made for it, read before the unmount drops it. */
function draw(appearance: Appearance) {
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
  const drawn = {
    html: container.innerHTML,
    styles: extractStyle(cache, { plain: true, types: "style" }),
    variables: withoutPathList(extractStyle(cache, { plain: true, types: ["token", "cssVar"] })),
  };
  root.unmount();
  return drawn;
}

export function drawFirstFrame(): FirstFrame {
  const light = draw("light");
  const dark = draw("dark");
  // Both appearances share one markup and one set of styles; only the variables differ.
  if (dark.html !== light.html || dark.styles !== light.styles) {
    throw new Error("the main window's first frame differs between the appearances beyond the theme's variables");
  }
  return { html: light.html, styles: light.styles, variables: { light: light.variables, dark: dark.variables } };
}
