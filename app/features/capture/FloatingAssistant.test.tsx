import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { wording } from "../../lib/wording";
import { KEY_REFUSED_MESSAGE, OUTPUT_LIMIT_MESSAGE } from "../enhance";
import { STATS_KEY, useTokenStats } from "../usage";
import { SETTINGS_KEY, defaultSettings, useSettings, type Settings } from "../settings";
import { FloatingAssistant, NOT_COPIED, useHandoff } from "./FloatingAssistant";
import { HANDOFF_KEY } from "./pipeline";

/** Wired as its window wires it: one settings store, one ledger. */
function Floating() {
  return <FloatingAssistant captured={useHandoff()} settings={useSettings().settings} usage={useTokenStats()} />;
}

afterEach(cleanup);

let host: FakeHost;
let clipboardText: string;

function openAiAnswer(text: string, usage = { prompt_tokens: 1000, completion_tokens: 500, total_tokens: 1500 }) {
  return { status: 200, body: JSON.stringify({ choices: [{ message: { content: text } }], usage }) };
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(
    SETTINGS_KEY,
    '{"provider":"openai","modelName":"gpt-5-nano","customOptions":[{"label":"Emoji","prompt":"Add emojis","id":"custom_1"}]}',
  );
  localStorage.setItem(HANDOFF_KEY, "Line one\n  line two  ");
  clipboardText = "";
  host = installFakeHost({ label: "floating" });
  host.on("keyring.get", () => ({ status: "found", key: "sk-floating" }));
  host.on("clipboard.writeText", ({ text }) => void (clipboardText = text as string));
  host.on("window.close", () => null);
  host.on("http.request", () => openAiAnswer("Dear team,\nthank you."));
});

afterEach(() => {
  vi.useRealTimers();
  host.uninstall();
});

const ledger = () => JSON.parse(localStorage.getItem(STATS_KEY)!);

// Role queries walk computed styles and are very slow under jsdom; the label finds the button as well.
const button = (label: string) => screen.getByText(label).closest("button")!;

async function enhanceWith(label: string) {
  // The key arrives from the keyring right after mount.
  await waitFor(() => expect(host.callsOf("keyring.get")).toHaveLength(1));
  await act(async () => undefined);
  fireEvent.click(button(label));
}

describe("FloatingAssistant", { timeout: 20_000 }, () => {
  it("shows the handed-over text once and removes the key", () => {
    const { unmount } = render(
      <StrictMode>
        <Floating />
      </StrictMode>,
    );
    expect(screen.getByTestId("original-text").textContent).toBe("Line one\n  line two  ");
    expect(screen.getByText("21 characters")).toBeInTheDocument();
    expect(localStorage.getItem(HANDOFF_KEY)).toBeNull();
    unmount();
    render(<Floating />);
    expect(screen.getByText("0 characters")).toBeInTheDocument();
  });

  it.each([
    ["an emoji outside the BMP", "😀", "2 characters"],
    ["a combining accent", "e\u0301", "2 characters"],
  ])("counts UTF-16 code units for %s", (_name, text, shown) => {
    localStorage.setItem(HANDOFF_KEY, text);
    render(<Floating />);
    expect(screen.getByText(shown)).toBeInTheDocument();
  });

  it("offers the built-in actions in order, then the custom ones", () => {
    const { container } = render(<Floating />);
    const buttons = [...container.querySelectorAll(".enhancement-buttons > button")];
    expect(buttons.map((button) => button.textContent)).toEqual([
      "Fix Grammar", "Natural", "Formal", "Polite", "Shorter", "Longer", "Creative", "Emoji",
    ]);
    expect(buttons[7]).toHaveClass("ant-btn-dashed");
    for (const name of ["floating-container", "floating-header", "floating-content", "floating-footer", "original-text-card"]) {
      expect(container.getElementsByClassName(name)).toHaveLength(1);
    }
  });

  it("enhances, copies, confirms and records the usage", async () => {
    const { container } = render(<Floating />);
    await enhanceWith("Formal");
    expect(await screen.findByTestId("result-text")).toHaveTextContent("Dear team, thank you.");
    expect(screen.getByTestId("result-text").textContent).toBe("Dear team,\nthank you.");

    const request = host.callsOf("http.request")[0]!.args;
    expect(JSON.parse(request.body as string).messages[1].content).toBe(
      "Make formal and professional.\n\nLine one\n  line two  ",
    );
    expect((request.headers as Record<string, string>).Authorization).toBe("Bearer sk-floating");
    expect(clipboardText).toBe("Dear team,\nthank you.");
    expect(await screen.findByText("Enhanced text copied to clipboard!")).toBeInTheDocument();
    expect(screen.getByText(wording.autoCopied)).toBeInTheDocument();

    expect(ledger()).toMatchObject({ requestCount: 1, totalTokens: 1500, history: [{ model: "gpt-5-nano" }] });
    expect(screen.getByText("1.5K")).toHaveClass("ant-tag-blue");
    expect(screen.getByText("$0.0003")).toHaveClass("ant-tag-green");
    expect(container.querySelector(".floating-stats-text")?.textContent).toBe("$0.0003 • 1.5K");
  });

  it("with streaming on, shows the Gemini answer as it grows and copies and records it once, at the end", async () => {
    localStorage.setItem(SETTINGS_KEY, '{"provider":"gemini","modelName":"gemini-2.5-flash","customOptions":[],"streamAnswers":true}');
    let answer!: (response: { status: number; body: string }) => void;
    host.on("http.request", () => new Promise((resolve) => (answer = resolve)));
    render(<Floating />);
    await enhanceWith("Polite");
    await waitFor(() => expect(host.callsOf("http.request")).toHaveLength(1));
    const { id, url } = host.callsOf("http.request")[0]!.args;
    expect(url).toContain(":streamGenerateContent?alt=sse&key=");
    const event = (parts: object[], last = false) =>
      `data: ${JSON.stringify({
        candidates: [{ content: { parts }, ...(last ? { finishReason: "STOP" } : {}) }],
        usageMetadata: last ? { promptTokenCount: 1000, candidatesTokenCount: 500, totalTokenCount: 1500 } : { promptTokenCount: 1000 },
      })}\r\n\r\n`;
    const pieces = [event([{ text: "Thinking it over", thought: true }]), event([{ text: "Dear team, " }]), event([{ text: "thanks." }], true)];
    const shown: (string | null)[] = [];
    for (const chunk of pieces) {
      act(() => host.emit({ type: "http.chunk", payload: { id, chunk } }));
      shown.push(screen.queryByTestId("partial-result")?.textContent ?? null);
    }
    expect(shown).toEqual([null, "Dear team, ", "Dear team, thanks."]);
    expect(clipboardText).toBe("");
    expect(ledger().requestCount).toBe(0);

    await act(async () => answer({ status: 200, body: pieces.join("") }));
    expect(await screen.findByTestId("result-text")).toHaveTextContent("Dear team, thanks.");
    expect(screen.queryByTestId("partial-result")).toBeNull();
    expect(clipboardText).toBe("Dear team, thanks.");
    expect(ledger()).toMatchObject({ requestCount: 1, totalTokens: 1500 });
  });

  it("keeps the header totals hidden with only free requests", async () => {
    localStorage.setItem(SETTINGS_KEY, '{"provider":"gemini","modelName":"gemini-2.0-flash-exp","customOptions":[]}');
    host.on("http.request", () => ({
      status: 200,
      body: '{"candidates":[{"content":{"parts":[{"text":"ok"}]}}],"usageMetadata":{"promptTokenCount":5,"candidatesTokenCount":5}}',
    }));
    const { container } = render(<Floating />);
    await enhanceWith("Polite");
    await screen.findByTestId("result-text");
    expect(ledger().requestCount).toBe(1);
    expect(screen.getByText("$0.00")).toBeInTheDocument();
    expect(container.querySelector(".floating-stats-text")).toBeNull();
  });

  it("shows the cost of a request to an unpriced server as unknown, and counts it beside the priced", async () => {
    localStorage.setItem(STATS_KEY, '{"totalCost":0.00025,"totalTokens":1500,"requestCount":1,"history":[]}');
    const server: Settings = {
      ...defaultSettings(),
      provider: "compatible",
      apiKey: "",
      modelName: "llama3",
      compatible: { baseUrl: "https://llm.example.com/v1", inputPrice: null, outputPrice: null },
    };
    function OnServer() {
      return <FloatingAssistant captured="Some text" settings={server} usage={useTokenStats()} />;
    }
    const { container } = render(<OnServer />);
    fireEvent.click(button("Polite"));
    await screen.findByTestId("result-text");
    expect(host.callsOf("http.request")[0]!.args.url).toBe("https://llm.example.com/v1/chat/completions");
    expect(screen.getByText("cost unknown")).toHaveClass("ant-tag-green");
    expect(container.querySelector(".floating-stats-text")?.textContent).toBe("$0.0003 + 1 unpriced • 3.0K");
    expect(ledger()).toMatchObject({ requestCount: 2, unpricedCount: 1, history: [{ cost: null, model: "llama3" }] });
  });

  it("shows the provider's failure and copies nothing", async () => {
    host.on("http.request", () => ({ status: 401, body: '{"error":{"message":"Incorrect API key provided"}}' }));
    render(<Floating />);
    await enhanceWith("Fix Grammar");
    expect(await screen.findByText("Enhancement Failed")).toBeInTheDocument();
    expect(screen.getByText(`${KEY_REFUSED_MESSAGE} The provider said: "Incorrect API key provided"`)).toBeInTheDocument();
    expect(await screen.findByText("Enhancement failed. Please check your settings.")).toBeInTheDocument();
    expect(host.callsOf("clipboard.writeText")).toEqual([]);
    expect(ledger().requestCount).toBe(0);
  });

  it("after a clipboard failure shows the result, says it was not copied and still records the billed usage", async () => {
    host.on("clipboard.writeText", () => {
      throw new Error("clipboard unavailable");
    });
    render(<Floating />);
    await enhanceWith("Emoji");
    expect(await screen.findByTestId("result-text")).toBeInTheDocument();
    expect(JSON.parse(host.callsOf("http.request")[0]!.args.body as string).messages[1].content).toMatch(/^Add emojis\n\n/);
    expect(await screen.findByText("Enhancement failed. Please check your settings.")).toBeInTheDocument();
    expect(screen.queryByText("Enhanced text copied to clipboard!")).toBeNull();
    expect(screen.queryByText(wording.autoCopied)).toBeNull();
    expect(screen.getByText(NOT_COPIED)).toBeInTheDocument();
    // The provider billed the request whether or not the clipboard took the text.
    expect(ledger()).toMatchObject({ requestCount: 1, totalTokens: 1500 });
  });

  describe("with paste in place on", () => {
    beforeEach(() => {
      localStorage.setItem(SETTINGS_KEY, '{"provider":"openai","modelName":"gpt-5-nano","customOptions":[],"pasteInPlace":true}');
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
      expect(ledger().requestCount).toBe(1);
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

    it("copies and pastes nothing of an answer cut off at the output limit, says so and records its usage", async () => {
      host.on("http.request", () => ({
        status: 200,
        body: JSON.stringify({
          choices: [{ message: { content: "Dear team,\nthank" }, finish_reason: "length" }],
          usage: { prompt_tokens: 1000, completion_tokens: 500, total_tokens: 1500 },
        }),
      }));
      host.on("paste_in_place", () => null);
      render(<Floating />);
      await enhanceWith("Formal");
      expect(await screen.findByText(OUTPUT_LIMIT_MESSAGE)).toBeInTheDocument();
      expect(host.callsOf("clipboard.writeText")).toEqual([]);
      expect(host.callsOf("paste_in_place")).toEqual([]);
      expect(host.callsOf("window.hide")).toEqual([]);
      expect(screen.queryByTestId("result-text")).toBeNull();
      expect(ledger()).toMatchObject({ requestCount: 1, totalTokens: 1500 });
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

  it("does nothing for an empty hand-off", async () => {
    localStorage.removeItem(HANDOFF_KEY);
    render(<Floating />);
    await enhanceWith("Shorter");
    await act(async () => undefined);
    expect(host.callsOf("http.request")).toEqual([]);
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

  it("offers Cancel during a request: it stops there, the window stays, and the earlier result claims no copy", async () => {
    host.on("http.cancel", () => true);
    render(<Floating />);
    await enhanceWith("Formal");
    expect(await screen.findByText(wording.autoCopied)).toBeInTheDocument();

    let answer!: (value: unknown) => void;
    host.on("http.request", () => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(button("Polite"));
    await waitFor(() => expect(host.callsOf("http.request")).toHaveLength(2));
    fireEvent.click(button("Cancel"));
    expect(host.callsOf("http.cancel").map((call) => call.args)).toEqual([{ id: host.callsOf("http.request")[1]!.args.id }]);
    expect(screen.queryByText("Enhancing text...")).toBeNull();
    expect(button("Polite")).toBeEnabled();
    expect(screen.getByTestId("result-text").textContent).toBe("Dear team,\nthank you.");
    expect(screen.queryByText(wording.autoCopied)).toBeNull();

    await act(async () => answer(openAiAnswer("late")));
    expect(host.callsOf("clipboard.writeText")).toHaveLength(1);
    expect(ledger().requestCount).toBe(1);
    expect(host.callsOf("window.close")).toEqual([]);
  });

  it("closes at once on Escape, even during a request, which then copies and records nothing", async () => {
    let answer!: (value: unknown) => void;
    host.on("http.request", () => new Promise((resolve) => (answer = resolve)));
    render(<Floating />);
    await enhanceWith("Creative");
    await waitFor(() => expect(screen.getByText("Enhancing text...")).toBeInTheDocument());
    expect(button("Fix Grammar")).toBeDisabled();

    fireEvent.keyDown(window, { key: "Escape" });
    expect(host.callsOf("window.close").map((call) => call.args)).toEqual([{ label: "floating" }]);

    await act(async () => answer(openAiAnswer("late")));
    await act(async () => undefined);
    expect(host.callsOf("clipboard.writeText")).toEqual([]);
    expect(localStorage.getItem(STATS_KEY)).not.toContain("requestCount\":1");
  });
});
