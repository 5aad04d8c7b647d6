import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { installFakeHost } from "../../lib/host/fakeHost";
import { renderInApp } from "../../lib/ui/testing";
import { ResultDisplay } from "./ResultDisplay";
import WordChanges from "./WordChanges";

afterEach(cleanup);

const marked = (selector: string) => [...document.querySelectorAll(selector)].map((node) => node.textContent);

describe("word changes", () => {
  it.each([
    { case: "one word replaced", original: "She go home.", result: "She goes home.", removed: ["go"], added: ["goes"] },
    { case: "one word added", original: "a plan", result: "a good plan", removed: [], added: ["good "] },
    { case: "one word dropped", original: "a very good plan", result: "a good plan", removed: ["very "], added: [] },
    { case: "nothing changed", original: "Same text.", result: "Same text.", removed: [], added: [] },
  ])("marks $case and keeps the result's text", ({ original, result, removed, added }) => {
    const { container } = render(<WordChanges original={original} result={result} />);
    expect(marked("del")).toEqual(removed);
    expect(marked("ins")).toEqual(added);
    // Without the struck-through words, what is shown is the result itself.
    const kept = [...container.childNodes].filter((node) => node.nodeName !== "DEL").map((node) => node.textContent);
    expect(kept.join("")).toBe(result);
  });

  it("appears in the result only while the user asks for it", async () => {
    const host = installFakeHost();
    renderInApp(<ResultDisplay result="She goes home." original="She go home." loading={false} error={null} />);
    expect(document.querySelector("del, ins")).toBeNull();
    fireEvent.click(screen.getByRole("switch", { name: "Show changes" }));
    expect((await screen.findByTitle("Removed")).textContent).toBe("go");
    expect(screen.getByTitle("Added").textContent).toBe("goes");
    fireEvent.click(screen.getByRole("switch", { name: "Show changes" }));
    expect(document.querySelector("del, ins")).toBeNull();
    expect(screen.getByText("She goes home.")).toBeInTheDocument();
    host.uninstall();
  });
});
