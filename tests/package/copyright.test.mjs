// The package's copyright file against what the binary holds: every npm package
// the view bundle really contains (as the bundler reports its modules, not as
// the lock file says) has its paragraph with a licence text; and the generator
// refuses a dependency whose licence is unknown or not allowed.
//
//   COPYRIGHT=path/to/copyright node --test tests/package/copyright.test.mjs
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { after, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { build } from "vite";

const ROOT = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const GENERATOR = join(ROOT, "packaging", "third-party-copyright.mjs");

/** The copyright file's paragraphs as field maps; a field's continuation lines stay in its value. */
function paragraphs(text) {
  return text
    .trim()
    .split(/\n\s*\n/)
    .map((paragraph) => {
      const fields = {};
      let last;
      for (const line of paragraph.split("\n")) {
        if (/^\s/.test(line)) fields[last] += `\n${line}`;
        else {
          last = line.slice(0, line.indexOf(":"));
          fields[last] = line.slice(line.indexOf(":") + 1).trim();
        }
      }
      return fields;
    });
}

/** The package folders (relative to the checkout) of every module the view's bundle holds. */
async function bundledPackages() {
  const ids = new Set();
  const outDir = mkdtempSync(join(tmpdir(), "parlevo-bundle-"));
  try {
    await build({
      root: ROOT,
      logLevel: "error",
      build: { outDir, emptyOutDir: true },
      plugins: [
        {
          name: "list-bundled-modules",
          generateBundle(_options, bundle) {
            for (const file of Object.values(bundle)) if (file.type === "chunk") file.moduleIds.forEach((id) => ids.add(id));
          },
        },
      ],
    });
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
  const folders = [...ids]
    .map((id) => id.replace(/^\0/, "").split("?")[0])
    .filter((id) => id.includes("/node_modules/"))
    .map((id) => relative(ROOT, id).match(/^(.*node_modules\/(@[^/]+\/)?[^/]+)\//)?.[1]);
  return [...new Set(folders)].sort();
}

describe("the package's copyright file", () => {
  const file = process.env.COPYRIGHT;
  assert.ok(file, "COPYRIGHT names the copyright file to check");
  const all = paragraphs(readFileSync(file, "utf8"));
  const [header, ...rest] = all;
  const files = rest.filter((p) => "Files" in p);
  const licences = new Set(rest.filter((p) => !("Files" in p) && "License" in p).map((p) => p.License.split("\n")[0]));

  it("is in Debian's machine-readable format, Parlevo's own files first", () => {
    assert.equal(header.Format, "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    assert.ok(header["Upstream-Name"]);
    assert.equal(files[0].Files, "*");
    assert.match(files[0].License, /^proprietary\n/);
  });

  it("gives every module's paragraph a holder and a licence whose text it carries", () => {
    for (const paragraph of files.slice(1)) {
      assert.ok(paragraph.Copyright, `${paragraph.Files} names its holders`);
      const [name, ...text] = paragraph.License.split("\n");
      assert.ok(text.length > 0 || licences.has(name), `${paragraph.Files}: ${name} has its text`);
    }
  });

  it("names every npm package the view's bundle holds", async () => {
    const bundled = await bundledPackages();
    // A bundle of the view holds React at least; an empty list would prove nothing.
    assert.ok(bundled.includes("node_modules/react"), `the bundle's packages: ${bundled.join(", ")}`);
    const described = new Set(files.map((p) => p.Files.replace(/\/\*$/, "")));
    assert.deepEqual(
      bundled.filter((folder) => !described.has(folder)),
      [],
      "bundled packages without a paragraph",
    );
  });
});

describe("the copyright generator", () => {
  const scratch = mkdtempSync(join(tmpdir(), "parlevo-licences-"));
  after(() => rmSync(scratch, { recursive: true, force: true }));

  /** A project whose one dependency declares `licence` (none when undefined). */
  function project(name, licence, licenceFile) {
    const dir = join(scratch, name);
    const write = (path, text) => {
      mkdirSync(dirname(join(dir, path)), { recursive: true });
      writeFileSync(join(dir, path), text);
    };
    write("package.json", JSON.stringify({ name: "app", version: "1.0.0", private: true, dependencies: { dep: "1.0.0" } }));
    write("node_modules/dep/package.json", JSON.stringify({ name: "dep", version: "1.0.0", ...(licence && { license: licence }) }));
    if (licenceFile) write("node_modules/dep/LICENSE", licenceFile);
    return dir;
  }
  const generate = (dir) => promisify(execFile)(process.execPath, [GENERATOR, dir], { cwd: ROOT });

  const mit = readFileSync(join(ROOT, "node_modules/react/LICENSE"), "utf8").replace(/^Copyright.*$/m, "Copyright (c) 2020 Dep Authors");
  for (const [what, licence, licenceFile, refusal] of [
    ["declares none and ships no licence file", undefined, undefined, /dep 1\.0\.0: its licence is unknown/],
    ["declares none; its file only suggests one", undefined, mit, /dep 1\.0\.0: its licence is unknown/],
    ["declares a licence not allowed", "GPL-3.0-only", "GNU GENERAL PUBLIC LICENSE", /dep 1\.0\.0: "GPL-3\.0-only" is not an allowed licence/],
  ]) {
    it(`fails for a dependency that ${what}`, async () => {
      await assert.rejects(generate(project(what.replace(/\W+/g, "-"), licence, licenceFile)), (failure) => {
        assert.notEqual(failure.code, 0);
        assert.match(failure.stderr, refusal);
        return true;
      });
    });
  }

  it("describes a dependency under an allowed licence, with its holder and the licence's text", async () => {
    const { stdout } = await generate(project("allowed", "MIT", mit));
    const dep = paragraphs(stdout).find((p) => p.Files === "node_modules/dep/*");
    assert.deepEqual([dep.Copyright, dep.License, dep.Comment], ["2020 Dep Authors", "Expat", "dep 1.0.0"]);
    assert.ok(paragraphs(stdout).some((p) => p.License?.startsWith("Expat\n Permission is hereby granted")));
  });
});
