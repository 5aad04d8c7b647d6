// The main window's first frame, drawn at build time, so the window paints before
// the page's script has run: a Vite plugin that bundles app/prerender.tsx for
// Node, runs it in a child process under jsdom, and writes the markup into
// index.html's root with the toolkit's styles in a stylesheet before the page's
// own. The frame takes the appearance from the same media query the page's
// pickAppearance() reads; the first render then replaces it.
import { execFile } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { promisify } from "node:util";

const ENTRY = "app/prerender.tsx";
const ROOT_ELEMENT = '<div id="root"></div>';
const FRAME = "first-frame";

/** The built entry's drawFirstFrame(), run with a jsdom page as the global window. */
async function drawInDom(bundle) {
  const { JSDOM } = await import("jsdom");
  const dom = new JSDOM("<!doctype html><html><head></head><body></body></html>", {
    url: "http://localhost/index.html",
    pretendToBeVisual: true,
  });
  const { window } = dom;
  for (const key of Object.getOwnPropertyNames(window)) {
    if (!(key in globalThis)) globalThis[key] = window[key];
  }
  Object.assign(globalThis, { window, document: window.document, navigator: window.navigator });
  // No media queries in jsdom; the frame is drawn for each appearance explicitly.
  window.matchMedia = (media) => ({
    matches: false,
    media,
    addEventListener() {},
    removeEventListener() {},
    addListener() {},
    removeListener() {},
  });
  window.ResizeObserver = globalThis.ResizeObserver = class { observe() {} unobserve() {} disconnect() {} };
  // The host never answers: the frame is the state before any answer.
  globalThis.fetch = window.fetch = () => new Promise(() => {});
  const { drawFirstFrame } = await import(pathToFileURL(bundle).href);
  return drawFirstFrame();
}

async function buildEntry(root, outDir, define) {
  const { build } = await import("vite");
  const { default: react } = await import("@vitejs/plugin-react");
  await build({
    configFile: false,
    plugins: [react()],
    root,
    logLevel: "warn",
    mode: "production",
    define: { ...define, "process.env.NODE_ENV": JSON.stringify("production") },
    resolve: {
      alias: [
        {
          // jsdom lays nothing out; the text area keeps its rows instead of a measured height.
          find: /^.*\/calculateNodeHeight(\.js)?$/,
          replacement: fileURLToPath(new URL("./prerender-textarea.mjs", import.meta.url)),
        },
      ],
    },
    ssr: { noExternal: true },
    build: {
      ssr: ENTRY,
      outDir,
      emptyOutDir: true,
      minify: false,
      rollupOptions: { output: { entryFileNames: "prerender.mjs" } },
    },
  });
  return join(outDir, "prerender.mjs");
}

/** Vite plugin: index.html gets the main window's first frame. */
export function prerenderMainWindow() {
  let config;
  return {
    name: "parlevo-prerender",
    apply: "build",
    configResolved(resolved) {
      config = resolved;
    },
    generateBundle: {
      order: "post",
      async handler(_options, bundle) {
        const page = bundle["index.html"];
        if (!page || page.type !== "asset") return;
        const scratch = await mkdtemp(join(tmpdir(), "parlevo-prerender-"));
        try {
          const built = await buildEntry(config.root, scratch, config.define);
          const { stdout, stderr } = await promisify(execFile)(process.execPath, [fileURLToPath(import.meta.url), built], {
            maxBuffer: 64 * 1024 * 1024,
          });
          if (stderr) this.warn(`drawing the first frame: ${stderr}`);
          const frame = JSON.parse(stdout);
          // The theme's variables hold for the frame alone (nested under it): once drawn, the page
          // keeps the appearance it chose at its start, whatever the system switches to later.
          const { light, dark } = frame.variables;
          const css = `${frame.styles}\n.${FRAME}{${light}}\n@media (prefers-color-scheme: dark){.${FRAME}{${dark}}}\n`;
          const sheet = this.getFileName(this.emitFile({ type: "asset", name: "first-frame.css", source: css }));
          let html = String(page.source);
          if (!html.includes(ROOT_ELEMENT)) throw new Error("index.html has no empty root to draw into");
          // Before the page's own sheets, where the toolkit's injected styles go as well.
          html = html.replace(/(\s*)(<link rel="stylesheet"|<\/head>)/, `$1<link rel="stylesheet" href="/${sheet}">$1$2`);
          // Inert until the first render replaces it: nothing typed into it could be kept.
          html = html.replace(ROOT_ELEMENT, `<div id="root"><div class="${FRAME}" inert>${frame.html}</div></div>`);
          page.source = html;
        } finally {
          await rm(scratch, { recursive: true, force: true });
        }
      },
    },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const frame = await drawInDom(process.argv[2]);
  process.stdout.write(JSON.stringify(frame));
  process.exit(0);
}
