import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

import pkg from "./package.json" with { type: "json" };
import { prerenderMainWindow } from "./scripts/prerender.mjs";

// One owner for the product's identity: package.json, which the host's build reads as well.
const identity = {
  version: pkg.version,
  productName: pkg.parlevo.productName,
  appId: pkg.parlevo.appId,
  packageName: pkg.parlevo.packageName,
};

/**
 * The host hands the pages the API key, so nothing a page runs may reach the
 * network: provider requests go through the host, whose bridge is a request to
 * the app's own origin. Styles stay inline-capable for the toolkit's injected
 * stylesheets and React's style attributes.
 */
const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self'",
  "font-src 'none'",
  "connect-src 'self'",
  "media-src 'none'",
  "object-src 'none'",
  "frame-src 'none'",
  "worker-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");

/** Every page names the policy by a placeholder; a page without it does not build. */
function contentSecurityPolicy(): Plugin {
  const placeholder = "%CONTENT_SECURITY_POLICY%";
  return {
    name: "parlevo-content-security-policy",
    transformIndexHtml(html, { path }) {
      if (!html.includes(placeholder)) throw new Error(`${path} has no Content-Security-Policy meta`);
      return html.replaceAll(placeholder, CONTENT_SECURITY_POLICY);
    },
  };
}

/**
 * WebKit keeps a script's source for as long as its page lives, in one byte per
 * character when every character fits in Latin-1 and two otherwise; a single
 * "⌘" doubles the shared chunk. Escaped, every script stays in one byte. The
 * minified code holds such characters only in strings, templates and regular
 * expressions, where an escape means the same character.
 */
function latin1Scripts(): Plugin {
  const wide = /[^\x00-\xff]/g;
  const escape = (char: string) => `\\u${char.charCodeAt(0).toString(16).padStart(4, "0")}`;
  return {
    name: "parlevo-latin1-scripts",
    apply: "build",
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type === "chunk") file.code = file.code.replace(wide, escape);
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), contentSecurityPolicy(), prerenderMainWindow(), latin1Scripts()],
  define: { __PARLEVO_IDENTITY__: JSON.stringify(identity) },
  publicDir: "app/public",
  build: {
    // A page per window: each parses only its own window's code. The host
    // serves every file of the build from memory.
    rollupOptions: {
      input: { index: "index.html", floating: "floating.html" },
      // Code both pages share is named for that, not after whichever module the bundler picks.
      output: {
        chunkFileNames: (chunk) => (chunk.isDynamicEntry ? "assets/[name]-[hash].js" : "assets/shared-[hash].js"),
        assetFileNames: (asset) => (asset.names.some((name) => name.endsWith(".css")) ? "assets/style-[hash][extname]" : "assets/[name]-[hash][extname]"),
      },
    },
    // The host is WebKit, which preloads modules natively.
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: "jsdom",
    include: ["app/**/*.test.{ts,tsx}"],
    setupFiles: ["app/test-setup.ts"],
    restoreMocks: true,
  },
});
