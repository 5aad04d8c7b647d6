// Who makes Parlevo and where to reach them: the one place for these details.
// scripts/package.sh reads them from here for the Debian package (keep each
// on one line, "name: \"value\","). A value left empty is not configured: the
// About dialog, the footer and the package leave it out rather than show a
// stand-in.

// Identity comes from package.json, which the host's build reads too.
export const PACKAGE_NAME = __PARLEVO_IDENTITY__.packageName;
export const PACKAGE_VERSION = __PARLEVO_IDENTITY__.version;
export const BUNDLE_ID = __PARLEVO_IDENTITY__.appId;

export interface AboutDetails {
  author: string;
  contactEmail: string;
  website: string;
  /** "© year holder"; the package's copyright file needs the holder. */
  copyright: string;
  openAiPrivacyPolicy: string;
  googlePrivacyPolicy: string;
}

export const about: AboutDetails = {
  author: "Brinvale",
  contactEmail: "",
  website: "",
  copyright: "© 2025 Brinvale",
  openAiPrivacyPolicy: "https://openai.com/policies/privacy-policy",
  googlePrivacyPolicy: "https://policies.google.com/privacy",
};

/**
 * The account a donation goes to, drawn as a VietQR code in the view, so
 * opening the About dialog sends nothing over the network. The support panel
 * shows only when all three are set.
 */
export interface DonationAccount {
  /** The bank's six-digit NAPAS identifier (BIN). */
  bankBin: string;
  bankName: string;
  accountNumber: string;
}

export const donation: DonationAccount = {
  bankBin: "",
  bankName: "",
  accountNumber: "",
};

/** True when every detail of the account is set. */
export function donationConfigured(account: DonationAccount): boolean {
  return account.bankBin !== "" && account.bankName !== "" && account.accountNumber !== "";
}
