import { theme } from "antd";
import { afterEach, describe, expect, it, vi } from "vitest";

import { donation } from "./config";
import { pickAppearance, themeFor } from "./theme";
import { crc16, vietQrPayload } from "./vietQr";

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

describe("donation code", () => {
  it("uses the EMV checksum", () => {
    expect(crc16("123456789")).toBe("29B1");
  });

  it("carries the account and ends with the checksum of everything before it", () => {
    const payload = vietQrPayload({ bankBin: "000001", accountNumber: "0123456789", purpose: "Support Parlevo" });
    expect(payload.startsWith("000201010211")).toBe(true);
    expect(payload).toContain("0010A000000727");
    expect(payload).toContain("0006000001" + "01100123456789");
    expect(payload).toContain("5303704" + "5802VN");
    expect(payload).toContain("62190815Support Parlevo");
    expect(payload.slice(-8, -4)).toBe("6304");
    expect(payload.slice(-4)).toBe(crc16(payload.slice(0, -4)));
  });

  it("ships placeholder details that no bank or account can match", () => {
    // A real BIN with a made-up account could send a donor's money to a stranger.
    expect(donation).toMatchObject({ bankBin: "000000", accountNumber: "0000000000" });
    const payload = vietQrPayload(donation);
    expect(payload).toContain("0006000000" + "01100000000000");
    expect(payload.slice(-4)).toBe(crc16(payload.slice(0, -4)));
  });
});
