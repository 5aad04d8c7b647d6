// The one place that owns the design tokens of every view, light and dark.
import { theme, type MappingAlgorithm, type ThemeConfig } from "antd";
import { useSyncExternalStore } from "react";

export type Appearance = "light" | "dark";

export const baseTokens = {
  fontFamily: '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif',
  borderRadius: 10,
  borderRadiusLG: 12,
  borderRadiusSM: 8,
  fontSize: 14,
  fontSizeSM: 12,
  fontSizeLG: 16,
  controlHeight: 36,
  controlHeightLG: 48,
  controlHeightSM: 32,
  wireframe: false,
} as const;

export const colorTokens = {
  // Every text colour meets WCAG AA (4.5:1) on the backgrounds it is drawn on, the dialogs' included;
  // the seed colours that are also drawn as text (primary, links, errors) are dark enough for it.
  light: {
    colorPrimary: "#1368D6",
    colorSuccess: "#34C759",
    colorWarning: "#FF9500",
    colorError: "#D70015",
    colorInfo: "#1368D6",
    colorLink: "#1368D6",
    // Pointed at or pressed, the blue darkens: the toolkit's lighter shades fall below 4.5:1 against white.
    colorPrimaryHover: "#0F5DC2",
    colorPrimaryActive: "#0B4FA6",
    colorLinkHover: "#0F5DC2",
    colorLinkActive: "#0B4FA6",
    colorSuccessText: "#1B7F37",
    colorWarningText: "#A35200",
    colorErrorText: "#D70015",
    // The text of green and gold tags, a shade darker than the toolkit's on their pale backgrounds
    // (under both of the names the toolkit gives a palette's shades, which share one CSS variable).
    green7: "#237804",
    "green-7": "#237804",
    gold7: "#965a00",
    "gold-7": "#965a00",
    colorText: "rgba(0, 0, 0, 0.88)",
    colorTextSecondary: "rgba(0, 0, 0, 0.65)",
    colorTextTertiary: "rgba(0, 0, 0, 0.56)",
    colorTextPlaceholder: "rgba(0, 0, 0, 0.56)",
    colorBgLayout: "#f5f5f7",
    colorBgContainer: "#ffffff",
    colorBgElevated: "#ffffff",
    colorBorder: "#d9d9d9",
    colorBorderSecondary: "#f0f0f0",
  },
  dark: {
    colorPrimary: "#6AAEFF",
    colorSuccess: "#30D158",
    colorWarning: "#FF9F0A",
    colorError: "#FF8078",
    colorInfo: "#6AAEFF",
    colorLink: "#6AAEFF",
    colorSuccessText: "#30DB5B",
    colorWarningText: "#FFB340",
    colorErrorText: "#FF8078",
    colorText: "rgba(255, 255, 255, 0.85)",
    colorTextSecondary: "rgba(255, 255, 255, 0.65)",
    colorTextTertiary: "rgba(255, 255, 255, 0.56)",
    colorTextPlaceholder: "rgba(255, 255, 255, 0.56)",
    colorBgLayout: "#1c1c1e",
    colorBgContainer: "#2c2c2e",
    colorBgElevated: "#3a3a3c",
    colorBorder: "#424245",
    colorBorderSecondary: "#38383a",
  },
} as const satisfies Record<Appearance, Record<string, string>>;

const cardShadow = {
  light: "0 1px 2px 0 rgba(0, 0, 0, 0.03), 0 1px 6px -1px rgba(0, 0, 0, 0.02), 0 2px 4px 0 rgba(0, 0, 0, 0.02)",
  dark: "0 1px 2px 0 rgba(0, 0, 0, 0.1), 0 1px 6px -1px rgba(0, 0, 0, 0.08), 0 2px 4px 0 rgba(0, 0, 0, 0.08)",
};

export function componentOverrides(appearance: Appearance): NonNullable<ThemeConfig["components"]> {
  return {
    Layout: {
      bodyBg: colorTokens[appearance].colorBgLayout,
      headerBg: appearance === "dark" ? "rgba(28, 28, 30, 0.7)" : "rgba(255, 255, 255, 0.7)",
      footerBg: "transparent",
      headerPadding: "0 24px",
      headerHeight: 64,
    },
    Card: {
      paddingLG: 24,
      borderRadiusLG: 12,
      boxShadow: cardShadow[appearance],
      boxShadowSecondary: cardShadow[appearance],
    },
    Button: {
      // Light text on the dark theme's light blue would be below 3:1.
      primaryColor: appearance === "dark" ? colorTokens.dark.colorBgLayout : "#ffffff",
      boxShadow: "none",
      primaryShadow: "none",
      // The light and danger variants would otherwise keep a shadow of their own.
      defaultShadow: "none",
      dangerShadow: "none",
    },
    Tooltip: {
      colorTextLightSolid: "#ffffff",
    },
  };
}

const SEED_COLOURS = ["colorPrimary", "colorSuccess", "colorWarning", "colorError", "colorInfo", "colorLink"] as const;

/**
 * The dark derivation blends seed colours towards the background; the palette
 * keeps those blended shades for hover and active states, but the colours
 * themselves stay exactly as chosen.
 */
function keepSeedColours(appearance: Appearance): MappingAlgorithm {
  return (_seed, map) => {
    const pinned = { ...map! };
    for (const name of SEED_COLOURS) pinned[name] = colorTokens[appearance][name];
    return pinned;
  };
}

// One function per appearance: the toolkit caches derived themes by algorithm identity.
const pinnedSeedColours = { light: keepSeedColours("light"), dark: keepSeedColours("dark") };

/** The class that scopes the theme's CSS variables, the same in both appearances. */
export const CSS_VARIABLE_SCOPE = "parlevo-theme";

export function themeFor(appearance: Appearance): ThemeConfig {
  return {
    token: { ...baseTokens, ...colorTokens[appearance] },
    components: componentOverrides(appearance),
    algorithm: [appearance === "dark" ? theme.darkAlgorithm : theme.defaultAlgorithm, pinnedSeedColours[appearance]],
    // Named rather than numbered by render order, so markup drawn at build time matches the page's.
    cssVar: { key: CSS_VARIABLE_SCOPE },
  };
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** The system appearance now: dark when the view's media query says so. */
export function pickAppearance(): Appearance {
  try {
    if (typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches) {
      return "dark";
    }
  } catch {
    // A view without media queries is drawn light.
  }
  return "light";
}

/** Calls `changed` whenever the system appearance flips; answers how to stop. */
export function watchAppearance(changed: () => void): () => void {
  try {
    if (typeof window.matchMedia === "function") {
      const query = window.matchMedia(DARK_QUERY);
      query.addEventListener("change", changed);
      return () => query.removeEventListener("change", changed);
    }
  } catch {
    // Without media queries there is nothing to follow.
  }
  return () => {};
}

/** The system appearance, followed while the component is drawn. */
export function useAppearance(): Appearance {
  return useSyncExternalStore(watchAppearance, pickAppearance);
}
