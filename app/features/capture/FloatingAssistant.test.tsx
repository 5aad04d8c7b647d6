import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, serveHostState, type FakeAnswer, type FakeHost, type StatefulHost } from "../../lib/host/fakeHost";
import { wording } from "../../lib/wording";
import { useTokenStats } from "../usage";
import { useSettings } from "../settings";
import { MAX_TEXT_LENGTH } from "../enhance";
import { FloatingAssistant, NOT_COPIED, tooLongMessage } from "./FloatingAssistant";
import type { HandedAction } from "./useCaptureArrival";

const INSTRUCTION = "Describe your change…";

const CAPTURED = "Line one\n  line two  ";

/** Wired as its window wires it: one settings store, one ledger, shown once the host sent the settings. */
function Floating({ captured = CAPTURED, action = null }: { captured?: string; action?: HandedAction | null }) {
  const { settings, loaded, addCustomOption } = useSettings();
  const usage = useTokenStats();
  return loaded ? (
    <FloatingAssistant captured={captured} action={action} settings={settings} usage={usage} onAddCustomOption={addCustomOption} />
  ) : null;
}

afterEach(cleanup);

const KEY_REFUSED = 'The provider refused the API key. Check the key in Settings. The provider said: "Incorrect API key provided"';
const OUTPUT_LIMIT =
  "The answer was cut off before it ended: the model reached its output limit, so nothing was copied. Try a shorter text or choose another model.";
// gpt-5-nano: 1000 prompt and 500 completion tokens cost $0.00025.
const BILLED = { promptTokens: 1000, completionTokens: 500, cost: 0.00025 };

let host: FakeHost;
let served: StatefulHost;
let clipboardText: string;

beforeEach(() => {
  clipboardText = "";
  host = installFakeHost({ label: "floating" });
  served = serveHostState(host, {
    settings: { customOptions: [{ label: "Emoji", prompt: "Add emojis", id: "custom_1" }] },
    keys: { openai: "sk-floating" },
  });
  served.answerWith(() => ({ text: "Dear team,\nthank you.", usage: BILLED }));
  host.on("clipboard.writeText", ({ text }) => void (clipboardText = text as string));
  host.on("window.close", () => null);
});

afterEach(() => {
  vi.useRealTimers();
  host.uninstall();
});

/** Has the host's answers wait until the test settles them. */
function answerLater() {
  const answers: ((answered: FakeAnswer) => void)[] = [];
  served.answerWith(() => new Promise((resolve) => answers.push(resolve)));
  return answers;
}

// Role queries walk computed styles and are very slow under jsdom; the label finds the button as well.
const button = (label: string) => screen.getByText(label).closest("button")!;

async function enhanceWith(label: string) {
  // The buttons come with the host's settings.
  await screen.findByText(label);
  fireEvent.click(button(label));
}

describe("FloatingAssistant", { timeout: 20_000 }, () => {
  it.each([
    ["lines with their spaces", CAPTURED, "21 characters"],
    ["an emoji outside the BMP", "😀", "2 characters"],
    ["a combining accent", "e\u0301", "2 characters"],
  ])("shows %s as captured and counts UTF-16 code units", async (_name, text, shown) => {
    render(
      <StrictMode>
        <Floating captured={text} />
      </StrictMode>,
    );
    expect((await screen.findByTestId("original-text")).textContent).toBe(text);
    expect(screen.getByText(shown)).toBeInTheDocument();
  });

  it("names the captured text, runs it in its own direction and reads no icon or logo", async () => {
    const { container } = render(<Floating captured="שלום עולם" />);
    const original = await screen.findByTestId("original-text");
    await screen.findByText("Emoji");
    expect(original).toHaveAttribute("role", "region");
    expect(original).toHaveAttribute("aria-label", "Original text");
    expect(original).toHaveAttribute("dir", "auto");
    expect(screen.getByPlaceholderText(INSTRUCTION)).toHaveAttribute("dir", "auto");
    // The logo is a picture beside the title, not a button that does nothing.
    const logo = container.querySelector(".floating-logo")!;
    expect(logo.closest("button, [tabindex]")).toBeNull();
    const icons = [...container.querySelectorAll(".anticon")];
    expect(icons.length).toBeGreaterThan(0);
    expect(icons.filter((icon) => icon.getAttribute("aria-hidden") !== "true")).toEqual([]);
  });

  it("offers the built-in actions in order, then the custom ones", async () => {
    const { container } = render(<Floating />);
    await screen.findByText("Emoji");
    const buttons = [...container.querySelectorAll(".enhancement-buttons > button")];
    expect(buttons.map((button) => button.textContent)).toEqual([
      "Fix Grammar", "Natural", "Formal", "Polite", "Shorter", "Longer", "Creative", "Emoji",
    ]);
    expect(buttons[7]).toHaveClass("ant-btn-dashed");
    for (const name of ["floating-container", "floating-header", "floating-content", "floating-footer", "original-text-card"]) {
      expect(container.getElementsByClassName(name)).toHaveLength(1);
    }
  });

  it("has the host run the action, copies, confirms and shows the usage the host recorded", async () => {
    const { container } = render(<Floating />);
    await enhanceWith("Formal");
    expect(await screen.findByTestId("result-text")).toHaveTextContent("Dear team, thank you.");
    expect(screen.getByTestId("result-text").textContent).toBe("Dear team,\nthank you.");

    expect(host.callsOf("enhance")[0]!.args).toMatchObject({ actionId: "makeFormal", text: "Line one\n  line two  " });
    expect(clipboardText).toBe("Dear team,\nthank you.");
    expect(await screen.findByText("Enhanced text copied to clipboard!")).toBeInTheDocument();
    expect(screen.getByText(wording.autoCopied)).toBeInTheDocument();

    // Said as the main window says it.
    expect(screen.getByText("1.5K tokens")).toHaveClass("ant-tag-blue");
    expect(screen.getByText("$0.0003")).toHaveClass("ant-tag-green");
    expect(container.querySelector(".floating-stats-text")?.textContent).toBe("$0.0003 • 1.5K tokens");
  });

  it("shows a streamed answer as it grows and copies it once, at the end", async () => {
    const answers = answerLater();
    render(<Floating />);
    await enhanceWith("Polite");
    await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(1));
    const { requestId } = host.callsOf("enhance")[0]!.args as { requestId: string };
    const shown: (string | null)[] = [];
    for (const soFar of ["Dear team, ", "Dear team, thanks."]) {
      act(() => served.progress(requestId, soFar));
      shown.push(screen.queryByTestId("partial-result")?.textContent ?? null);
    }
    expect(shown).toEqual(["Dear team, ", "Dear team, thanks."]);
    expect(clipboardText).toBe("");

    await act(async () => answers[0]!({ text: "Dear team, thanks.", usage: BILLED }));
    expect(await screen.findByTestId("result-text")).toHaveTextContent("Dear team, thanks.");
    expect(screen.queryByTestId("partial-result")).toBeNull();
    expect(clipboardText).toBe("Dear team, thanks.");
  });

  it("shows the header totals once a request is counted, also when it cost nothing", async () => {
    served.answerWith(() => ({ text: "ok", usage: { promptTokens: 5, completionTokens: 5, cost: 0 } }));
    const { container } = render(<Floating />);
    expect(container.querySelector(".floating-stats-text")).toBeNull();
    await enhanceWith("Polite");
    await screen.findByTestId("result-text");
    await waitFor(() => expect(container.querySelector(".floating-stats-text")?.textContent).toBe("$0.00 • 10 tokens"));
  });

  it("shows the cost of a request to an unpriced server as unknown, and counts it beside the priced", async () => {
    Object.assign(served.ledger, { totalCost: 0.00025, totalTokens: 1500, requestCount: 1 });
    served.answerWith(() => ({ text: "ok", usage: { promptTokens: 1000, completionTokens: 500, cost: null } }));
    const { container } = render(<Floating />);
    await enhanceWith("Polite");
    await screen.findByTestId("result-text");
    expect(screen.getByText("cost unknown")).toHaveClass("ant-tag-green");
    expect(container.querySelector(".floating-stats-text")?.textContent).toBe("$0.0003 + 1 unpriced • 3.0K tokens");
  });

  it("shows no usage for an answer the provider reported none for", async () => {
    served.answerWith(() => ({ text: "ok" }));
    render(<Floating />);
    await enhanceWith("Polite");
    await screen.findByTestId("result-text");
    expect(screen.queryByText(/^\$/)).toBeNull();
  });

  it("shows the host's sentence for a failure, reads it out once and copies nothing", async () => {
    served.answerWith(() => {
      throw new Error(KEY_REFUSED);
    });
    render(<Floating />);
    await enhanceWith("Fix Grammar");
    expect(await screen.findByText("Enhancement Failed")).toBeInTheDocument();
    expect(screen.getByText(KEY_REFUSED)).toBeInTheDocument();
    await waitFor(() =>
      expect(document.querySelector('[data-announcements="assertive"]')?.textContent).toBe(`Enhancement Failed: ${KEY_REFUSED}`),
    );
    // The page's announcer says it; the box itself is no second alert.
    expect(screen.getByText(KEY_REFUSED).closest("[role='alert']")).toBeNull();
    expect(await screen.findByText("Enhancement failed. Please check your settings.")).toBeInTheDocument();
    expect(host.callsOf("clipboard.writeText")).toEqual([]);
  });

  it("after a clipboard failure shows the result of a custom option and says it was not copied", async () => {
    host.on("clipboard.writeText", () => {
      throw new Error("clipboard unavailable");
    });
    render(<Floating />);
    await enhanceWith("Emoji");
    expect(await screen.findByTestId("result-text")).toBeInTheDocument();
    expect(host.callsOf("enhance")[0]!.args).toMatchObject({ actionId: "custom_1" });
    expect(await screen.findByText("Enhancement failed. Please check your settings.")).toBeInTheDocument();
    expect(screen.queryByText("Enhanced text copied to clipboard!")).toBeNull();
    expect(screen.queryByText(wording.autoCopied)).toBeNull();
    expect(screen.getByText(NOT_COPIED)).toBeInTheDocument();
  });

  describe("with paste in place on", () => {
    beforeEach(() => {
      served.settings.pasteInPlace = true;
      host.on("window.hide", () => null);
      host.on("window.show", () => null);
      host.on("window.focus", () => null);
    });

    it("copies, steps aside, pastes where the text came from, then closes", async () => {
      const order: string[] = [];
      host.on("clipboard.writeText", ({ text }) => {
        clipboardText = text as string;
        order.push("copy");
      });
      host.on("window.hide", () => void order.push("hide"));
      host.on("paste_in_place", () => void order.push("paste"));
      host.on("window.close", () => void order.push("close"));
      render(<Floating />);
      await enhanceWith("Formal");
      await waitFor(() => expect(order).toEqual(["copy", "hide", "paste", "close"]));
      expect(clipboardText).toBe("Dear team,\nthank you.");
      expect(host.callsOf("window.show")).toEqual([]);
    });

    it.each([
      ["the host's reason and advice", "This terminal pastes only the selected text, not the clipboard. Select the result in Parlevo, then paste it in the terminal with the middle mouse button or Shift+Insert.",
        "This terminal pastes only the selected text, not the clipboard. Select the result in Parlevo, then paste it in the terminal with the middle mouse button or Shift+Insert."],
      ["its own words when the host gave none", "", `The paste could not be sent. ${wording.pasteYourself}`],
    ])("comes back and says why the paste failed in %s, in sight, with the result on the clipboard", async (_name, thrown, shown) => {
      const scrolled = vi.fn<(this: Element) => void>();
      Element.prototype.scrollIntoView = scrolled;
      host.on("paste_in_place", () => {
        throw new Error(thrown);
      });
      try {
        render(<Floating />);
        await enhanceWith("Formal");
        expect(await screen.findByText("Not Pasted")).toBeInTheDocument();
        expect(screen.getByText(shown)).toBeInTheDocument();
        expect(clipboardText).toBe("Dear team,\nthank you.");
        await waitFor(() => expect(host.callsOf("window.focus")).toHaveLength(1));
        expect(host.callsOf("window.show")).toHaveLength(1);
        expect(host.callsOf("window.close")).toEqual([]);
        // The window is small: the reason below the result is scrolled into view.
        expect(scrolled.mock.contexts.at(-1)?.textContent).toContain("Not Pasted");
      } finally {
        delete (Element.prototype as Partial<Element>).scrollIntoView;
      }
    });

    it("copies and pastes nothing of an answer cut off at the output limit, and says so", async () => {
      served.answerWith(() => {
        throw new Error(OUTPUT_LIMIT);
      });
      host.on("paste_in_place", () => null);
      render(<Floating />);
      await enhanceWith("Formal");
      expect(await screen.findByText(OUTPUT_LIMIT)).toBeInTheDocument();
      expect(host.callsOf("clipboard.writeText")).toEqual([]);
      expect(host.callsOf("paste_in_place")).toEqual([]);
      expect(host.callsOf("window.hide")).toEqual([]);
      expect(screen.queryByTestId("result-text")).toBeNull();
    });

    it("pastes nothing when the clipboard refused the result", async () => {
      host.on("clipboard.writeText", () => {
        throw new Error("clipboard unavailable");
      });
      host.on("paste_in_place", () => null);
      render(<Floating />);
      await enhanceWith("Formal");
      expect(await screen.findByText(NOT_COPIED)).toBeInTheDocument();
      expect(host.callsOf("paste_in_place")).toEqual([]);
      expect(host.callsOf("window.hide")).toEqual([]);
    });
  });

  describe("with a capture over the length the main window takes", () => {
    // Counted as the text box counts: each emoji outside the BMP is two.
    const OVER = "😀".repeat(MAX_TEXT_LENGTH / 2) + "!";

    it("says so with the main window's counter, offers no action, and sends nothing, not even a handed action", async () => {
      render(<Floating captured={OVER} action={{ id: "makeFormal" }} />);
      expect(await screen.findByText(`${MAX_TEXT_LENGTH + 1} / ${MAX_TEXT_LENGTH}`)).toHaveClass("ant-typography-danger");
      expect(screen.getByText("Text Too Long")).toBeInTheDocument();
      expect(screen.getByText(tooLongMessage(MAX_TEXT_LENGTH + 1))).toBeInTheDocument();
      expect(button("Formal")).toBeDisabled();
      expect(button("Emoji")).toBeDisabled();
      const field = screen.getByPlaceholderText(INSTRUCTION);
      fireEvent.change(field, { target: { value: "Put it in French." } });
      fireEvent.keyDown(field, { key: "Enter" });
      await act(async () => undefined);
      expect(host.callsOf("enhance")).toEqual([]);
    });

    it("takes a capture of exactly that length", async () => {
      const atLimit = "a".repeat(MAX_TEXT_LENGTH);
      render(<Floating captured={atLimit} />);
      expect(await screen.findByText(`${MAX_TEXT_LENGTH} characters`)).toBeInTheDocument();
      expect(screen.queryByText("Text Too Long")).toBeNull();
      await enhanceWith("Formal");
      await waitFor(() => expect(host.callsOf("enhance")[0]?.args).toMatchObject({ text: atLimit }));
    });
  });

  it("does nothing for an empty capture", async () => {
    render(<Floating captured="" />);
    await enhanceWith("Shorter");
    await act(async () => undefined);
    expect(host.callsOf("enhance")).toEqual([]);
  });

  it("counts down 3, 2, 1 after Copy Again and closes 3000 ms after the first press", async () => {
    render(<Floating />);
    await enhanceWith("Natural");
    await screen.findByTestId("result-text");
    vi.useFakeTimers();
    const copyAgain = button("Copy Again");

    await act(async () => {
      fireEvent.click(copyAgain);
    });
    expect(screen.getByText("Closing in 3s...")).toBeInTheDocument();
    expect(screen.getByText("Text copied again!")).toBeInTheDocument();
    expect(host.callsOf("clipboard.writeText")).toHaveLength(2);

    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByText("Closing in 2s...")).toBeInTheDocument();

    // A second press copies again and keeps the first press's countdown and closing time.
    await act(async () => {
      fireEvent.click(copyAgain);
    });
    expect(host.callsOf("clipboard.writeText")).toHaveLength(3);
    expect(screen.getByText("Closing in 2s...")).toBeInTheDocument();

    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByText("Closing in 1s...")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(host.callsOf("window.close")).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(host.callsOf("window.close").map((call) => call.args)).toEqual([{ label: "floating" }]);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(host.callsOf("window.close")).toHaveLength(1);
  });

  it("keeps the window open when Copy Again cannot copy", async () => {
    render(<Floating />);
    await enhanceWith("Longer");
    await screen.findByTestId("result-text");
    host.on("clipboard.writeText", () => {
      throw new Error("clipboard unavailable");
    });
    fireEvent.click(button("Copy Again"));
    expect(await screen.findByText("Failed to copy text")).toBeInTheDocument();
    expect(screen.queryByText(/Closing in/)).toBeNull();
    expect(host.callsOf("window.close")).toEqual([]);
  });

  it("offers Cancel during a request: it stops there, in the host too, the window stays, and the earlier result claims no copy", async () => {
    render(<Floating />);
    await enhanceWith("Formal");
    expect(await screen.findByText(wording.autoCopied)).toBeInTheDocument();

    answerLater();
    fireEvent.click(button("Polite"));
    await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(2));
    fireEvent.click(button("Cancel"));
    const { requestId } = host.callsOf("enhance")[1]!.args as { requestId: string };
    await waitFor(() => expect(host.callsOf("enhance.cancel").map((call) => call.args)).toEqual([{ requestId }]));
    expect(screen.queryByText("Enhancing text...")).toBeNull();
    expect(button("Polite")).toBeEnabled();
    expect(screen.getByTestId("result-text").textContent).toBe("Dear team,\nthank you.");
    expect(screen.queryByText(wording.autoCopied)).toBeNull();
    await act(async () => undefined);
    expect(host.callsOf("clipboard.writeText")).toHaveLength(1);
    expect(served.ledger.requestCount).toBe(1);
    expect(host.callsOf("window.close")).toEqual([]);
  });

  describe("with a one-off instruction", () => {
    async function instruct(text: string) {
      const field = (await screen.findByPlaceholderText(INSTRUCTION)) as HTMLInputElement;
      field.focus();
      fireEvent.change(field, { target: { value: text } });
      return field;
    }

    it("rewrites the capture by it on Enter, as an action: shown, copied, counted, and the instruction kept", async () => {
      render(<Floating />);
      const field = await instruct("Put it in French.");
      fireEvent.keyDown(field, { key: "Enter" });
      expect(await screen.findByText("Enhanced text copied to clipboard!")).toBeInTheDocument();
      expect(screen.getByTestId("result-text")).toHaveTextContent("Dear team, thank you.");
      expect(host.callsOf("enhance").map((call) => call.args)).toEqual([
        { instruction: "Put it in French.", text: CAPTURED, requestId: expect.any(String) as string },
      ]);
      expect(clipboardText).toBe("Dear team,\nthank you.");
      expect(served.ledger.requestCount).toBe(1);
      expect(field.value).toBe("Put it in French.");
    });

    it("takes the first Escape out of the field, leaving the window open; the next closes it", async () => {
      render(<Floating />);
      const field = await instruct("Put it in French.");
      fireEvent.keyDown(field, { key: "Escape" });
      expect(document.activeElement).not.toBe(field);
      expect(host.callsOf("window.close")).toEqual([]);
      fireEvent.keyDown(document.body, { key: "Escape" });
      expect(host.callsOf("window.close")).toHaveLength(1);
    });

    it("saves it as an action, whose button then shows with the others", async () => {
      const { container } = render(<Floating />);
      await instruct("Put it in French.");
      fireEvent.click(button("Save as action"));
      await waitFor(() =>
        expect(served.settings.customOptions.map(({ label, prompt }) => ({ label, prompt }))).toEqual([
          { label: "Emoji", prompt: "Add emojis" },
          { label: "Put it in French.", prompt: "Put it in French." },
        ]),
      );
      await waitFor(() =>
        expect([...container.querySelectorAll(".enhancement-buttons > button")].at(-1)?.textContent).toBe("Put it in French."),
      );
    });
  });

  it("closes at once on Escape, even during a request, which the host then stops: nothing is copied", async () => {
    answerLater();
    render(<Floating />);
    await enhanceWith("Creative");
    await waitFor(() => expect(screen.getByText("Enhancing text...")).toBeInTheDocument());
    expect(button("Fix Grammar")).toBeDisabled();

    fireEvent.keyDown(window, { key: "Escape" });
    expect(host.callsOf("window.close").map((call) => call.args)).toEqual([{ label: "floating" }]);
    await waitFor(() => expect(host.callsOf("enhance.cancel")).toHaveLength(1));
    await act(async () => undefined);
    expect(host.callsOf("clipboard.writeText")).toEqual([]);
    expect(served.ledger.requestCount).toBe(0);
  });
});
