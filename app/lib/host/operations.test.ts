// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

import { checkTable, clientPath, readTable, renderClient, renderHeader } from "../../../tools/operations.mjs";

describe("the table of operations", () => {
  it("is what app/lib/host/operations.ts was made from (run `node tools/operations.mjs` after changing it)", () => {
    expect(readFileSync(clientPath, "utf8")).toBe(renderClient(readTable()));
  });

  it("gives the host every row with its windows", () => {
    const table = readTable();
    const header = renderHeader(table);
    const sets = new Map(
      [...header.matchAll(/ (kWindows\w+)\{([^}]*)\};/g)].map(([, name, labels]) => [name, JSON.parse(`[${labels}]`)]),
    );
    const rows = [...header.matchAll(/\{\.name = "([^"]+)", \.windows = (\w+), \.pending = (true|false)\}/g)].map(
      ([, name, windows, pending]) => ({ name, windows: sets.get(windows), pending: pending === "true" }),
    );
    expect(rows).toEqual(
      table.operations.map(({ name, windows, pending }) => ({ name, windows, pending: pending === true })),
    );
  });

  const valid = { name: "settings.get", windows: ["main"], answer: "null" };
  it.each([
    ["a name listed twice", [valid, valid], "is listed twice"],
    ["a name with a space", [{ ...valid, name: "settings get" }], "words joined by dots"],
    ["no window", [{ ...valid, windows: [] }], "windows must list"],
    ["a window listed twice", [{ ...valid, windows: ["main", "main"] }], "a window is listed twice"],
    ["a label that is no identifier", [{ ...valid, windows: ["main window"] }], "windows must list"],
    ["no answer", [{ name: "settings.get", windows: ["main"] }], "answer needs its type text"],
    ["a misspelt column", [{ ...valid, pendng: true }], 'unknown column "pendng"'],
    ["a member without its type", [{ ...valid, args: { text: "" } }], 'member "text" needs its type text'],
    ["a deprecation that names no successor", [{ ...valid, deprecated: " " }], "deprecated must say"],
  ])("refuses %s", (_, operations, message) => {
    expect(() => checkTable({ operations })).toThrow(message);
  });

  const event = { name: "settings.changed", windows: ["main"], payload: "null" };
  it.each([
    ["an event listed twice", [event, event], "is listed twice"],
    ["an event without its payload", [{ name: "settings.changed", windows: ["main"] }], "payload needs its type text"],
    ["an event for no window", [{ ...event, windows: [] }], "windows must list"],
    ["an event with an answer", [{ ...event, answer: "null" }], 'unknown column "answer"'],
  ])("refuses %s", (_, events, message) => {
    expect(() => checkTable({ operations: [valid], events })).toThrow(message);
  });
});
