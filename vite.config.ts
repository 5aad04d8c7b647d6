import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react()],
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
