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
    ["light", { colorBgLayout: "#f5f5f7", colorBgContainer: "#ffffff", colorPrimary: "#1368D6" }],
    ["dark", { colorBgLayout: "#1c1c1e", colorBgContainer: "#2c2c2e", colorPrimary: "#6AAEFF" }],
  ] as const)("%s tokens survive the toolkit's derivation", (appearance, expected) => {
    const config = themeFor(appearance);
    const token = theme.getDesignToken(config);
    expect(token).toMatchObject({ ...expected, controlHeight: 36, borderRadiusLG: 12, fontSize: 14 });
    // Defaults the stylesheet relies on, resolved with these tokens.
    expect(token).toMatchObject({ padding: 16, paddingSM: 12, paddingLG: 24, paddingXL: 32, marginXS: 8, fontSizeHeading3: 24 });
  });

  // The browser tests measure what is drawn; this covers every pairing of the theme's text and background colours.
  it.each(["light", "dark"] as const)("%s text colours meet WCAG AA on every background", (appearance) => {
    const token = theme.getDesignToken(themeFor(appearance)) as unknown as Record<string, string>;
    const backgrounds = ["colorBgLayout", "colorBgContainer", "colorBgElevated"];
    const texts = [
      "colorText",
      "colorTextSecondary",
      "colorTextDescription",
      "colorTextPlaceholder",
      "colorPrimary",
      "colorLink",
      "colorError",
      "colorErrorText",
      "colorSuccessText",
      "colorWarningText",
    ];
    const below = [];
    for (const background of backgrounds) {
      for (const text of texts) {
        const ratio = contrast(token[text], token[background]);
        if (ratio < 4.5) below.push(`${text} on ${background}: ${ratio.toFixed(2)}`);
      }
    }
    const { primaryColor } = themeFor(appearance).components!.Button as { primaryColor: string };
    const onPrimary = contrast(primaryColor, token.colorPrimary);
    if (onPrimary < 4.5) below.push(`primary button text: ${onPrimary.toFixed(2)}`);
    for (const [text, background] of [
      ["colorErrorText", "colorErrorBg"],
      ["colorSuccessText", "colorSuccessBg"],
      ["green7", "green1"],
      ["gold7", "gold1"],
      ["blue7", "blue1"],
    ]) {
      const ratio = contrast(token[text], token[background]);
      if (ratio < 4.5) below.push(`${text} on ${background}: ${ratio.toFixed(2)}`);
    }
    expect(below).toEqual([]);
  });
});

/** WCAG's contrast ratio of a CSS colour (hex or rgba) drawn over an opaque one. */
function contrast(foreground: string, background: string): number {
  const channels = (colour: string) => {
    if (colour.startsWith("#")) return [1, 3, 5].map((at) => parseInt(colour.slice(at, at + 2), 16) / 255).concat(1);
    const [r, g, b, a = 1] = colour.match(/[\d.]+/g)!.map(Number);
    return [r / 255, g / 255, b / 255, a];
  };
  const [br, bg, bb] = channels(background);
  const [fr, fg, fb, alpha] = channels(foreground);
  const over = [fr * alpha + br * (1 - alpha), fg * alpha + bg * (1 - alpha), fb * alpha + bb * (1 - alpha)];
  const luminance = ([r, g, b]: number[]) => {
    const linear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const [light, dark] = [luminance(over), luminance([br, bg, bb])].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}
