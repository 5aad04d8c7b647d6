// Who makes Parlevo and where to reach them. Values marked PLACEHOLDER are
// neutral stand-ins: replace them with the real details before a release.

export const PACKAGE_NAME = "parlevo";
export const PACKAGE_VERSION = "1.0.2";
export const BUNDLE_ID = "com.brinvale.parlevo";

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

/** API key pages of the two providers. */
export const apiKeyPages = {
  gemini: "https://aistudio.google.com/app/apikey",
  openai: "https://platform.openai.com/api-keys",
};
