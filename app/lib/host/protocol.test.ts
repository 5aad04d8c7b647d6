// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

import * as protocol from "./protocol";

const HEADER = new URL("../../../src/bridge/protocol.hpp", import.meta.url);

/** kFooBar → fooBar */
const twinName = (name: string) => name.charAt(1).toLowerCase() + name.slice(2);

describe("protocol", () => {
  it("names exactly what the host's header names, with the same values", () => {
    const header = readFileSync(HEADER, "utf8");
    const declared = [...header.matchAll(/inline constexpr std::string_view (k\w+) = "([^"]*)";/g)];
    expect(declared.length).toBeGreaterThan(0);
    const expected = Object.fromEntries(declared.map(([, name, value]) => [twinName(name!), value]));
    expect({ ...protocol }).toEqual(expected);
  });
});
