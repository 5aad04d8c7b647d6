import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

import pkg from "./package.json" with { type: "json" };

// One owner for the product's identity: package.json, which the host's build reads as well.
const identity = {
  version: pkg.version,
  productName: pkg.parlevo.productName,
  appId: pkg.parlevo.appId,
  packageName: pkg.parlevo.packageName,
};

export default defineConfig({
  plugins: [react()],
  define: { __PARLEVO_IDENTITY__: JSON.stringify(identity) },
  publicDir: "app/public",
  build: {
    // The host serves these from memory; one script and one stylesheet keep the
    // page to three requests.
    cssCodeSplit: false,
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
    // "/index.html" names one script and one stylesheet, both by content hash.
    rollupOptions: { output: { assetFileNames: "assets/index-[hash][extname]" } },
  },
  test: {
    environment: "jsdom",
    include: ["app/**/*.test.{ts,tsx}"],
    setupFiles: ["app/test-setup.ts"],
    restoreMocks: true,
  },
});
