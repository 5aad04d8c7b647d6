// Prints the copyright paragraphs of the JavaScript libraries compiled into the
// view layer: every production dependency as installed from the lock file. A
// licence other than MIT fails the build, since the paragraph would misstate it.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

const tree = execFileSync("npm", ["ls", "--omit=dev", "--all", "--parseable"], { encoding: "utf8" });
const directories = [...new Set(tree.trim().split("\n").slice(1))];

const libraries = directories
  .map((directory) => {
    const manifest = JSON.parse(readFileSync(path.join(directory, "package.json"), "utf8"));
    if (manifest.license !== "MIT") {
      throw new Error(`${manifest.name} is under "${manifest.license}", not MIT: describe it in packaging/copyright`);
    }
    return { name: manifest.name, version: manifest.version, holders: holders(directory, manifest) };
  })
  .sort((a, b) => a.name.localeCompare(b.name));

function holders(directory, manifest) {
  const licenceFile = readdirSync(directory).find((name) => /^licen[cs]e/i.test(name));
  const notices = licenceFile
    ? readFileSync(path.join(directory, licenceFile), "utf8")
        .split("\n")
        .map((line) => line.trim())
        .filter((line) => /^copyright\b/i.test(line) && !/copyright notice/i.test(line))
        .map((line) => line.replace(/^copyright\s*(\(c\)|©)?\s*/i, ""))
    : [];
  if (notices.length) return notices;
  const author = typeof manifest.author === "string" ? manifest.author : manifest.author?.name;
  return [author ?? `the ${manifest.name} authors`];
}

const copyright = [...new Set(libraries.flatMap((library) => library.holders))].sort();
const names = [...new Set(libraries.map((library) => `${library.name} ${library.version}`))];
// Debian control-style continuation lines of at most 72 columns, broken between words.
const wrap = (words, separator = " ") =>
  words
    .reduce((lines, word) => {
      const last = lines.at(-1);
      if (last !== undefined && last.length + separator.length + word.length <= 72) lines[lines.length - 1] = last + separator + word;
      else lines.push(word);
      return lines;
    }, [])
    .map((line) => ` ${line}`)
    .join(`${separator.trimEnd()}\n`);
const expat = readFileSync(path.join(directories.find((d) => d.endsWith("/react")), "LICENSE"), "utf8")
  .split(/\n\s*\n/)
  .filter((paragraph) => /^(Permission|The above|THE SOFTWARE)/.test(paragraph)) // not React's own notice
  .map((paragraph) => wrap(paragraph.trim().split(/\s+/)))
  .join("\n .\n");

console.log(`Files: node_modules/*
Copyright: ${copyright.join("\n ")}
License: Expat
Comment: Compiled into /usr/bin/parlevo's view layer:
${wrap(names, ", ")}

License: Expat
${expat}`);
