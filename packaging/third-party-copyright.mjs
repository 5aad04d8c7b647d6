// Prints the Debian copyright paragraphs (machine-readable format) of the
// third-party code compiled into /usr/bin/parlevo: the npm packages the view
// layer is built from, as license-checker-rseidelsohn reads them from the
// installed lock file, and the header-only C++ libraries the host compiles in.
//
//   node packaging/third-party-copyright.mjs [PROJECT_DIR]
//
// Exits non-zero, naming each package, when a licence is unknown, only
// guessed from a file, or not one of ALLOWED_LICENCES.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";

import { init } from "license-checker-rseidelsohn";

/**
 * The licences Parlevo may ship code under, by SPDX id, with their short names
 * in Debian's format. Each asks for its notice and text to go with the binary,
 * which this file does; a licence asking more (Apache-2.0's NOTICE, copyleft)
 * needs more than a paragraph here before it may join.
 */
const ALLOWED_LICENCES = {
  MIT: "Expat",
  ISC: "ISC",
  "0BSD": "0BSD",
  "BSD-2-Clause": "BSD-2-clause",
  "BSD-3-Clause": "BSD-3-clause",
};

/**
 * C++ code compiled into the host rather than linked: header-only libraries,
 * found through pkg-config, whose headers carry SPDX tags. Every other library
 * is a shared one, named in the package's Depends.
 */
const HEADER_LIBRARIES = [{ name: "nlohmann-json", pkgConfig: "nlohmann_json", headers: "nlohmann" }];

const project = path.resolve(process.argv[2] ?? ".");
const problems = [];

// --- licence files -------------------------------------------------------------

const LICENCE_TITLE = /^\(?(the )?[\w .-]*licen[cs]e\)?( \([\w .-]+\))?/i;
const NOTICE_START = /^(copyright\b|\(c\)|©)\s*/i;

/** The holder a line states ("2014 Kiran Abburi"), or null for any other line. */
function holderOf(line) {
  const text = line.trim().replace(LICENCE_TITLE, "").trim();
  if (!NOTICE_START.test(text)) return null;
  const holder = text
    .replace(/^(copyright\s*)?((\(c\)|©)\s*)*/i, "")
    .replace(/\s*all rights reserved\.?$/i, "")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&")
    .trim();
  // The licence's own terms speak of "copyright notice" and "copyright holders".
  return holder === "" || /^(notice|holder|owner|statement)/i.test(holder) ? null : holder;
}

/** A licence file split into its copyright holders and its terms, as lines. */
function splitNotice(text) {
  const holders = [];
  const terms = [];
  for (const line of text.replace(/\r\n?/g, "\n").split("\n")) {
    const holder = holderOf(line);
    if (holder !== null) holders.push(holder);
    else if (!LICENCE_TITLE.test(line.trim()) || line.trim().replace(LICENCE_TITLE, "").trim() !== "") {
      if (!/^\s*all rights reserved\.?\s*$/i.test(line)) terms.push(line.trimEnd());
    }
  }
  while (terms[0] === "") terms.shift();
  while (terms.at(-1) === "") terms.pop();
  return { holders, terms: terms.filter((line, i) => line !== "" || terms[i - 1] !== "") };
}

const words = (lines) => lines.join(" ").replace(/\s+/g, " ").trim();

/** True when `terms` say no more than `canonical`, perhaps repeated between separator lines. */
function sameTerms(terms, canonical) {
  const rest = words(terms).split(canonical).join(" ");
  return rest.replace(/[\s\-=*_]/g, "") === "";
}

// --- npm packages ----------------------------------------------------------------

/** SPDX id → [chosen id, note]; null when no allowed choice. */
function chooseLicence(licences) {
  const expression = Array.isArray(licences) ? licences.join(" OR ") : String(licences ?? "");
  const choices = expression.replace(/^\((.*)\)$/, "$1").split(/\s+OR\s+/);
  const allowed = choices.find((choice) => choice in ALLOWED_LICENCES);
  if (allowed === undefined) return null;
  return [allowed, choices.length > 1 ? `Offered under ${expression}; taken under ${allowed}.` : null];
}

async function npmPackages() {
  const modules = await promisify(init)({
    start: project,
    production: true,
    unknown: true,
    color: false,
    excludePrivatePackages: true,
    customFormat: { name: "", version: "", licenses: "", licenseText: "", licenseFile: "", publisher: "", path: "" },
  });
  const packages = [];
  for (const module of Object.values(modules)) {
    if (module.private || path.resolve(module.path) === project) continue;
    const id = `${module.name} ${module.version}`;
    const choice = chooseLicence(module.licenses);
    if (String(module.licenses).includes("UNKNOWN")) {
      problems.push(`${id}: its licence is unknown (none declared, or only guessed from a file)`);
      continue;
    }
    if (choice === null) {
      problems.push(`${id}: "${module.licenses}" is not an allowed licence (ALLOWED_LICENCES in packaging/third-party-copyright.mjs)`);
      continue;
    }
    // A package without a licence file of its own (the checker falls back to the README) takes the licence's usual text.
    const ownFile = module.licenseFile !== "" && !/^readme/i.test(path.basename(module.licenseFile));
    const { holders, terms } = splitNotice(module.licenseText ?? "");
    packages.push({
      files: `${path.relative(project, module.path)}/*`,
      holders: holders.length ? holders : [module.publisher || `the ${module.name} authors`],
      spdx: choice[0],
      terms: ownFile ? terms : null,
      comment: [id, choice[1]].filter(Boolean).join(". "),
    });
  }
  return packages.sort((a, b) => a.files.localeCompare(b.files));
}

// --- header-only C++ libraries -------------------------------------------------

function headerLibrary({ name, pkgConfig, headers }) {
  const pkg = (...args) => execFileSync("pkg-config", [...args, pkgConfig], { encoding: "utf8" }).trim();
  const includes = [...pkg("--cflags-only-I").matchAll(/-I(\S+)/g)].map(([, dir]) => dir);
  const root = [...includes, "/usr/include"].map((dir) => path.join(dir, headers)).find((dir) => existsSync(dir));
  if (root === undefined) throw new Error(`${name}: no ${headers}/ in ${pkgConfig}'s include directories`);
  const holders = new Set();
  const licences = new Set();
  for (const file of readdirSync(root, { recursive: true })) {
    if (!/\.(h|hpp)$/.test(file)) continue;
    const text = readFileSync(path.join(root, file), "utf8");
    for (const [, holder] of text.matchAll(/SPDX-FileCopyrightText:\s*(.+)/g)) holders.add(holder.trim());
    for (const [, licence] of text.matchAll(/SPDX-License-Identifier:\s*(\S+)/g)) licences.add(licence);
  }
  const id = `${name} ${pkg("--modversion")}`;
  if (licences.size !== 1 || holders.size === 0) {
    problems.push(`${id}: its headers under ${root} do not name one licence and its holders (SPDX tags)`);
    return [];
  }
  const [spdx] = licences;
  if (!(spdx in ALLOWED_LICENCES)) {
    problems.push(`${id}: "${spdx}" is not an allowed licence (ALLOWED_LICENCES in packaging/third-party-copyright.mjs)`);
    return [];
  }
  return [{ files: `${headers}/*`, holders: [...holders], spdx, terms: null, comment: `${id}, compiled into the host from ${root}` }];
}

// --- the paragraphs --------------------------------------------------------------

/** A field's value as Debian continuation lines: an empty line is " .". */
const continued = (lines) => lines.map((line) => (line.trim() === "" ? " ." : ` ${line}`)).join("\n");

function paragraphs(parts) {
  // Each licence's usual text: the terms most of its packages ship, word for word.
  const canonical = new Map();
  for (const spdx of new Set(parts.map((part) => part.spdx))) {
    const counts = new Map();
    for (const part of parts.filter((p) => p.spdx === spdx && p.terms?.length)) {
      const key = words(part.terms);
      counts.set(key, { terms: part.terms, count: (counts.get(key)?.count ?? 0) + 1 });
    }
    const usual = [...counts.values()].sort((a, b) => b.count - a.count)[0];
    if (usual === undefined) problems.push(`${spdx}: no package ships its text, so the copyright file cannot hold it`);
    else canonical.set(spdx, usual.terms);
  }

  const files = parts.map(({ files, holders, spdx, terms, comment }) => {
    const name = ALLOWED_LICENCES[spdx];
    const usual = canonical.get(spdx);
    // Terms that differ from the usual text go with their own paragraph.
    const own = terms && usual && !sameTerms(terms, words(usual)) ? `\n${continued(terms)}` : "";
    return `Files: ${files}\nCopyright: ${[...new Set(holders)].join("\n ")}\nLicense: ${name}${own}\nComment: ${comment}`;
  });
  const licences = [...canonical].map(([spdx, terms]) => `License: ${ALLOWED_LICENCES[spdx]}\n${continued(terms)}`);
  return [...files, ...licences].join("\n\n");
}

const parts = [...(await npmPackages()), ...HEADER_LIBRARIES.flatMap(headerLibrary)];
const text = paragraphs(parts);
if (problems.length) {
  console.error(`third-party-copyright.mjs: cannot describe every licence:\n  ${problems.join("\n  ")}`);
  process.exit(1);
}
console.log(text);
