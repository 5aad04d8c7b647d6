import { describe, expect, it } from "vitest";

import { crc16, vietQrPayload } from "./vietQr";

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
});
