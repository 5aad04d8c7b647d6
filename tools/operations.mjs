#!/usr/bin/env node
// Makes both sides of the channel between the views and the host from the one
// table of operations, src/bridge/operations.json:
//
//   node tools/operations.mjs                 writes app/lib/host/operations.ts (committed)
//   node tools/operations.mjs --header FILE   writes the host's permission table and the names of its
//                                             operations and events (the build does)
//
// A table that is not well formed stops the build with what is wrong in it.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const tablePath = path.join(root, "src/bridge/operations.json");
export const clientPath = path.join(root, "app/lib/host/operations.ts");

const NAME = /^[a-z][A-Za-z0-9_]*(\.[a-z][A-Za-z0-9_]*)*$/;
const LABEL = /^[a-z][A-Za-z0-9]*$/;
const TYPE_NAME = /^[A-Z][A-Za-z0-9]*$/;
const MEMBER = /^[A-Za-z_][A-Za-z0-9_]*\??$/;
const ROW_KEYS = new Set(["name", "windows", "args", "answer", "doc", "pending", "deprecated"]);
const EVENT_KEYS = new Set(["name", "windows", "payload", "doc"]);

const isObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value);
const isText = (value) => typeof value === "string" && value.trim() !== "";

function checkType(type, where) {
  if (isText(type)) return;
  if (!isObject(type) || Object.keys(type).length === 0)
    throw new Error(`${where} must be TypeScript type text or an object of members`);
  for (const [member, text] of Object.entries(type)) {
    if (!MEMBER.test(member)) throw new Error(`${where}: "${member}" is not a member name`);
    if (!isText(text)) throw new Error(`${where}: member "${member}" needs its type text`);
  }
}

// The columns every row has, operation or event: its name, its windows, its sentence.
function checkNamed(row, where, seen, columns) {
  if (typeof row.name !== "string" || !NAME.test(row.name))
    throw new Error(`${where}: the name must be words joined by dots, such as "settings.get"`);
  if (seen.has(row.name)) throw new Error(`${where} is listed twice`);
  seen.add(row.name);
  for (const key of Object.keys(row)) if (!columns.has(key)) throw new Error(`${where}: unknown column "${key}"`);
  const { windows } = row;
  if (!Array.isArray(windows) || windows.length === 0 || !windows.every((label) => typeof label === "string" && LABEL.test(label)))
    throw new Error(`${where}: windows must list the labels of the windows it is for`);
  if (new Set(windows).size !== windows.length) throw new Error(`${where}: a window is listed twice`);
  if (row.doc !== undefined && !isText(row.doc)) throw new Error(`${where}: doc must be a sentence`);
}

function checkRow(row, index, seen) {
  if (!isObject(row)) throw new Error(`operation ${index} is not an object`);
  const where = `operation ${index} (${JSON.stringify(row.name)})`;
  checkNamed(row, where, seen, ROW_KEYS);
  if (row.args !== undefined) checkType(row.args, `${where}: args`);
  if (!isText(row.answer)) throw new Error(`${where}: answer needs its type text ("null" when there is none)`);
  if (row.pending !== undefined && typeof row.pending !== "boolean") throw new Error(`${where}: pending must be true or false`);
  if (row.deprecated !== undefined && !isText(row.deprecated))
    throw new Error(`${where}: deprecated must say what replaces it`);
}

function checkEvent(row, index, seen) {
  if (!isObject(row)) throw new Error(`event ${index} is not an object`);
  const where = `event ${index} (${JSON.stringify(row.name)})`;
  checkNamed(row, where, seen, EVENT_KEYS);
  if (!isText(row.payload)) throw new Error(`${where}: payload needs its type text ("null" when there is none)`);
}

/** Throws with what is wrong when `table` is not a well-formed operation table. */
export function checkTable(table) {
  if (!isObject(table)) throw new Error("the table must be a JSON object");
  for (const key of Object.keys(table))
    if (!["about", "types", "operations", "events"].includes(key)) throw new Error(`unknown section "${key}"`);
  const types = table.types ?? {};
  if (!isObject(types)) throw new Error("types must be an object");
  for (const [name, type] of Object.entries(types)) {
    if (!TYPE_NAME.test(name)) throw new Error(`type "${name}": a type's name starts with a capital`);
    checkType(type, `type "${name}"`);
  }
  if (!Array.isArray(table.operations) || table.operations.length === 0) throw new Error("operations must be a list");
  const seen = new Set();
  table.operations.forEach((row, index) => checkRow(row, index, seen));
  const events = table.events ?? [];
  if (!Array.isArray(events)) throw new Error("events must be a list");
  const heard = new Set();
  events.forEach((row, index) => checkEvent(row, index, heard));
  checkConstantNames(table.operations, "operations");
  checkConstantNames(events, "events");
  return table;
}

/** The host's constant for a row's name: "shortcut.setPaused" is kShortcutSetPaused. */
export const constantName = (name) =>
  `k${name.split(/[._]/).map((word) => word.charAt(0).toUpperCase() + word.slice(1)).join("")}`;

// Two names that differ only where the constant's name cannot show it would give the host one constant.
function checkConstantNames(rows, section) {
  const named = new Map();
  for (const { name } of rows) {
    const constant = constantName(name);
    if (named.has(constant))
      throw new Error(`${section}: "${named.get(constant)}" and "${name}" would both be the host's ${constant}`);
    named.set(constant, name);
  }
}

export function readTable(file = tablePath) {
  const text = readFileSync(file, "utf8");
  try {
    return checkTable(JSON.parse(text));
  } catch (failure) {
    throw new Error(`${path.relative(root, file)}: ${failure.message}`);
  }
}

// --- the host ------------------------------------------------------------------

const capitalized = (label) => label.charAt(0).toUpperCase() + label.slice(1);
const windowSetName = (windows) => `kWindows${windows.map(capitalized).join("")}`;

const nameConstants = (rows) =>
  rows.map(({ name }) => `inline constexpr std::string_view ${constantName(name)} = "${name}";`);

/**
 * The host's permission table: each operation's name, windows and whether it is pending; and the
 * names the services register and send, one constant a row.
 */
export function renderHeader(table) {
  const sets = new Map();
  for (const { windows } of table.operations) sets.set(windowSetName(windows), windows);
  const lines = [
    "// Generated by tools/operations.mjs from src/bridge/operations.json; do not edit.",
    "#pragma once",
    "",
    "#include <array>",
    "#include <string_view>",
    "",
    '#include "bridge/permissions.hpp"',
    "",
    "namespace parlevo::bridge::table {",
    "",
  ];
  for (const [name, windows] of sets)
    lines.push(
      `inline constexpr std::array<std::string_view, ${windows.length}> ${name}{${windows.map((w) => `"${w}"`).join(", ")}};`,
    );
  lines.push("", "inline constexpr std::array kOperations = std::to_array<Operation>({");
  for (const row of table.operations) {
    const pending = row.pending === true ? "true" : "false";
    lines.push(`    {.name = "${row.name}", .windows = ${windowSetName(row.windows)}, .pending = ${pending}},`);
  }
  lines.push("});", "", "} // namespace parlevo::bridge::table", "");
  lines.push("namespace parlevo::bridge::operations {", "", ...nameConstants(table.operations), "");
  lines.push("} // namespace parlevo::bridge::operations", "");
  lines.push("namespace parlevo::bridge::events {", "", ...nameConstants(table.events ?? []), "");
  lines.push("} // namespace parlevo::bridge::events", "");
  return lines.join("\n");
}

// --- the view ------------------------------------------------------------------

const memberKey = (member) => (/^[A-Za-z_][A-Za-z0-9_]*$/.test(member) ? member : JSON.stringify(member));

function inlineType(type) {
  if (typeof type === "string") return type;
  const members = Object.entries(type).map(([member, text]) => {
    const optional = member.endsWith("?");
    const name = optional ? member.slice(0, -1) : member;
    return `${memberKey(name)}${optional ? "?" : ""}: ${text}`;
  });
  return `{ ${members.join("; ")} }`;
}

function docComment(row) {
  const sentences = [];
  if (row.doc) sentences.push(row.doc);
  if (row.pending) sentences.push("Pending: the host has no handler for it yet.");
  if (row.deprecated) sentences.push(`@deprecated ${row.deprecated}`);
  return sentences.length === 0 ? [] : [`  /** ${sentences.join(" ")} */`];
}

/** The view's typed description of every operation, for app/lib/host/transport.ts's `call`. */
export function renderClient(table) {
  const lines = [
    "// Generated by tools/operations.mjs from src/bridge/operations.json: change the table, then run",
    "// `node tools/operations.mjs`. A test fails while this file differs from what the table makes.",
    "",
    "/** The arguments of an operation that takes none. */",
    "export type NoArgs = Record<string, never>;",
    "",
  ];
  for (const [name, type] of Object.entries(table.types ?? {})) {
    if (typeof type === "string") {
      lines.push(`export type ${name} = ${type};`, "");
      continue;
    }
    lines.push(`export interface ${name} {`);
    for (const [member, text] of Object.entries(type)) {
      const optional = member.endsWith("?");
      lines.push(`  ${memberKey(optional ? member.slice(0, -1) : member)}${optional ? "?" : ""}: ${text};`);
    }
    lines.push("}", "");
  }
  lines.push("/** Every operation a view may call, by name: its arguments and its answer. */");
  lines.push("export interface Operations {");
  for (const row of table.operations) {
    lines.push(...docComment(row));
    const args = row.args === undefined ? "NoArgs" : inlineType(row.args);
    lines.push(`  ${JSON.stringify(row.name)}: { args: ${args}; answer: ${row.answer} };`);
  }
  lines.push("}", "", "export type OperationName = keyof Operations;", "");
  lines.push("/** The windows that may call each operation; the host refuses it to any other. */");
  lines.push("export const operationWindows: { readonly [Name in OperationName]: readonly string[] } = {");
  for (const row of table.operations)
    lines.push(`  ${JSON.stringify(row.name)}: [${row.windows.map((w) => JSON.stringify(w)).join(", ")}],`);
  lines.push("};", "");
  lines.push("/** Every event the host pushes to a view, by name: its payload. */");
  lines.push("export interface Events {");
  for (const row of table.events ?? []) {
    lines.push(`  /** To the ${row.windows.join(" and ")} window${row.windows.length > 1 ? "s" : ""}.${row.doc ? ` ${row.doc}` : ""} */`);
    lines.push(`  ${JSON.stringify(row.name)}: ${row.payload};`);
  }
  lines.push("}", "", "export type EventName = keyof Events;", "");
  return lines.join("\n");
}

function write(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

function main(args) {
  const table = readTable();
  if (args.length === 0) return write(clientPath, renderClient(table));
  if (args.length === 2 && args[0] === "--header") return write(path.resolve(args[1]), renderHeader(table));
  console.error("usage: node tools/operations.mjs [--header FILE]");
  process.exitCode = 2;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    main(process.argv.slice(2));
  } catch (failure) {
    console.error(failure.message);
    process.exitCode = 1;
  }
}
