import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { installFakeHost } from "../../lib/host/fakeHost";
import { renderInApp } from "../../lib/ui/testing";
import { ResultDisplay } from "./ResultDisplay";
import WordChanges from "./WordChanges";

afterEach(cleanup);

const marked = (selector: string) => [...document.querySelectorAll(selector)].map((node) => node.textContent);
/** What is drawn, a removed run shown as [-…] and an added one as [+…]. */
const drawn = (container: HTMLElement) =>
  [...container.childNodes]
    .map((node) => (node.nodeName === "DEL" ? `[-${node.textContent}]` : node.nodeName === "INS" ? `[+${node.textContent}]` : node.textContent))
    .join("");

describe("word changes", () => {
  it.each([
    { case: "one word replaced", original: "She go home.", result: "She goes home.", shown: "She [-go] [+goes] home." },
    { case: "one word added", original: "a plan", result: "a good plan", shown: "a [+good ]plan" },
    { case: "one word dropped", original: "a very good plan", result: "a good plan", shown: "a [-very ]good plan" },
    { case: "nothing changed", original: "Same text.", result: "Same text.", shown: "Same text." },
    {
      case: "words replaced at the start and inside, apart from the words they replace",
      original: "hi team, we dont go",
      result: "Hi team, we don't go.",
      shown: "[-hi] [+Hi] team, we [-dont] [+don't] go[+.]",
    },
    { case: "a run of words as one run", original: "a b c", result: "x y z", shown: "[-a b c] [+x y z]" },
    { case: "Arabic by whole words", original: "مرحبا كيف حالك", result: "مرحبا، كيف حالكم", shown: "مرحبا[+، ]كيف [-حالك] [+حالكم]" },
    { case: "Hebrew by whole words", original: "שלום מה שלומך", result: "שלום, מה שלומכם", shown: "שלום[+, ]מה [-שלומך] [+שלומכם]" },
  ])("marks $case", ({ original, result, shown }) => {
    const { container } = render(<WordChanges original={original} result={result} />);
    expect(drawn(container)).toBe(shown);
    // Without the struck-through words and the gaps beside them, what is shown is the result itself.
    const kept = [...container.childNodes]
      .filter((node) => node.nodeName !== "DEL" && !(node instanceof Element && node.classList.contains("word-change-gap")))
      .map((node) => node.textContent);
    expect(kept.join("")).toBe(result);
  });

  it("appears in the result only while the user asks for it", async () => {
    const host = installFakeHost();
    renderInApp(<ResultDisplay result="She goes home." original="She go home." loading={false} error={null} />);
    expect(document.querySelector("del, ins")).toBeNull();
    fireEvent.click(screen.getByRole("switch", { name: "Show changes" }));
    expect((await screen.findByTitle("Removed")).textContent).toBe("go");
    expect(screen.getByTitle("Added").textContent).toBe("goes");
    expect(marked(".word-removed")).toEqual(["go"]);
    fireEvent.click(screen.getByRole("switch", { name: "Show changes" }));
    expect(document.querySelector("del, ins")).toBeNull();
    expect(screen.getByText("She goes home.")).toBeInTheDocument();
    host.uninstall();
  });
});
