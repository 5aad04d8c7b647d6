// EMVCo merchant-presented payload in the VietQR (NAPAS 247) profile, so the
// donation code can be drawn locally instead of fetched as an image.

function field(id: string, value: string): string {
  return id + String(value.length).padStart(2, "0") + value;
}

/** CRC-16/CCITT-FALSE, the checksum EMVCo payloads end with. */
export function crc16(text: string): string {
  let crc = 0xffff;
  for (const byte of new TextEncoder().encode(text)) {
    crc ^= byte << 8;
    for (let bit = 0; bit < 8; bit += 1) {
      crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
    }
  }
  return crc.toString(16).toUpperCase().padStart(4, "0");
}

export function vietQrPayload(details: { bankBin: string; accountNumber: string; purpose?: string }): string {
  const beneficiary = field("00", details.bankBin) + field("01", details.accountNumber);
  const account = field("00", "A000000727") + field("01", beneficiary) + field("02", "QRIBFTTA");
  let payload =
    field("00", "01") + field("01", "11") + field("38", account) + field("53", "704") + field("58", "VN");
  if (details.purpose) payload += field("62", field("08", details.purpose));
  payload += "6304";
  return payload + crc16(payload);
}
