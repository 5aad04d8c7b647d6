import type { Plugin } from "vite";

export function prerenderMainWindow(): Plugin;
