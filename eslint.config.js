// Lint for the view layer. Besides the usual checks it keeps imports flowing one
// way: lib → features → windows → the entry of each page (main.tsx, floating.tsx,
// through mount.tsx). A feature reaches another only through that feature's index.ts.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

const intoFeatures = { regex: "(^|/)features(/|$)", caseSensitive: true, message: "lib/ is below the features: it may not import them." };
const intoWindows = { regex: "(^|/)windows(/|$)", caseSensitive: true, message: "Only a page's entry imports windows." };
const intoRoot = { regex: "^(\\.\\./)+(main|floating|mount)$", caseSensitive: true, message: "Only a page's entry imports mount." };
const deepIntoFeature = {
  regex: "(^|/)features/[^/]+/.+",
  message: "Import a feature through its index.ts.",
};
// From app/features/<name>/file: "../other" is another feature's index, "../other/file" its inside.
const deepIntoSibling = {
  regex: "^\\.\\./(?!\\.\\.)[^/]+/.+",
  message: "Import another feature (or window) through its index.ts.",
};

const restrict = (...patterns) => ["error", { patterns }];

export default tseslint.config(
  { ignores: ["build/**", "dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["app/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
    },
  },
  { files: ["app/lib/**"], rules: { "no-restricted-imports": restrict(intoFeatures, intoWindows, intoRoot) } },
  {
    files: ["app/features/**"],
    rules: { "no-restricted-imports": restrict(intoWindows, intoRoot, deepIntoFeature, deepIntoSibling) },
  },
  { files: ["app/windows/**"], rules: { "no-restricted-imports": restrict(intoRoot, deepIntoFeature, deepIntoSibling) } },
  { files: ["app/{main,floating,mount}.tsx"], rules: { "no-restricted-imports": restrict(deepIntoFeature) } },
);
