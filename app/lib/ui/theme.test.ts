import { theme } from "antd";
import { afterEach, describe, expect, it, vi } from "vitest";

import { pickAppearance, themeFor } from "./theme";

describe("appearance", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["dark when the system prefers dark", (query: string) => ({ matches: query === "(prefers-color-scheme: dark)" }), "dark"],
    ["light when it does not", () => ({ matches: false }), "light"],
    ["light without media queries", undefined, "light"],
    [
      "light when the query throws",
      () => {
        throw new Error("unsupported");
      },
      "light",
    ],
  ])("is %s", (_case, matchMedia, expected) => {
    vi.stubGlobal("matchMedia", matchMedia);
    expect(pickAppearance()).toBe(expected);
  });

  it.each([
    ["light", { colorBgLayout: "#f5f5f7", colorBgContainer: "#ffffff", colorPrimary: "#2684FF" }],
    ["dark", { colorBgLayout: "#1c1c1e", colorBgContainer: "#2c2c2e", colorPrimary: "#4C9AFF" }],
  ] as const)("%s tokens survive the toolkit's derivation", (appearance, expected) => {
    const config = themeFor(appearance);
    const token = theme.getDesignToken(config);
    expect(token).toMatchObject({ ...expected, controlHeight: 36, borderRadiusLG: 12, fontSize: 14 });
    // Defaults the stylesheet relies on, resolved with these tokens.
    expect(token).toMatchObject({ padding: 16, paddingSM: 12, paddingLG: 24, paddingXL: 32, marginXS: 8, fontSizeHeading3: 24 });
  });
});
