// Who makes Parlevo and where to reach them. Values marked PLACEHOLDER are
// neutral stand-ins: replace them with the real details before a release.

// Identity comes from package.json, which the host's build reads too.
export const PACKAGE_NAME = __PARLEVO_IDENTITY__.packageName;
export const PACKAGE_VERSION = __PARLEVO_IDENTITY__.version;
export const BUNDLE_ID = __PARLEVO_IDENTITY__.appId;

export const about = {
  /** PLACEHOLDER */
  author: "Brinvale",
  /** PLACEHOLDER */
  contactEmail: "support@example.com",
  /** PLACEHOLDER */
  website: "https://example.com/parlevo",
  /** PLACEHOLDER holder name */
  copyright: "© 2025 Brinvale",
  openAiPrivacyPolicy: "https://openai.com/policies/privacy-policy",
  googlePrivacyPolicy: "https://policies.google.com/privacy",
};

/**
 * The donation code is drawn in the view from these details, so opening the
 * About dialog sends nothing over the network.
 */
export const donation = {
  /**
   * PLACEHOLDER: the bank's six-digit NAPAS identifier (BIN). No NAPAS member
   * uses 000000, so a scanned code can never send money anywhere.
   */
  bankBin: "000000",
  /** PLACEHOLDER */
  bankName: "Example Bank",
  /** PLACEHOLDER: all zeros, an account no bank issues. */
  accountNumber: "0000000000",
};
