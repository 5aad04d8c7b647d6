import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { formatCost, formatTokens, type UsageEntry } from "../usage";
import { ResultDisplay, type ResultDisplayProps } from "./ResultDisplay";
import { partialTail } from "./ResultText";
import { renderInApp } from "../../lib/ui/testing";

vi.setConfig({ testTimeout: 30_000 });

let host: FakeHost;
const usage: UsageEntry = {
  promptTokens: 1000,
  completionTokens: 500,
  totalTokens: 1500,
  cost: 0.00025,
  timestamp: 0,
  provider: "openai",
  model: "gpt-5-nano",
};

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const show = (props: Partial<ResultDisplayProps>) =>
  renderInApp(<ResultDisplay result="" loading={false} error={null} {...props} />);

beforeEach(() => {
  host = installFakeHost();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  host.uninstall();
  document.body.innerHTML = "";
});

describe("result display", () => {
  it.each([
    ["the spinner while loading", { loading: true, error: "old failure", result: "old" }, "Enhancing your text..."],
    ["the failure before an older result", { error: "Quota exceeded", result: "old" }, "Enhancement Failed"],
    ["the result otherwise", { result: "New text" }, "New text"],
  ])("shows %s", (_case, props, text) => {
    show(props);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(document.querySelectorAll(".loading-container, .ant-alert-error, .result-container")).toHaveLength(1);
  });

  it("offers Cancel while loading, when the caller can stop the request", () => {
    const onCancel = vi.fn();
    show({ loading: true, onCancel });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    cleanup();
    show({ loading: true });
    expect(screen.queryByRole("button", { name: "Cancel" })).not.toBeInTheDocument();
  });

  it("shows nothing without a result, request or failure", () => {
    const { container } = show({});
    expect(container.querySelector(".ant-app")!.childElementCount).toBe(0);
  });

  it("shows the usage tags only with both formatters", () => {
    show({ result: "x", usage, formatCost });
    expect(screen.queryByText("$0.0003")).not.toBeInTheDocument();
    cleanup();
    show({ result: "x", usage, formatCost, formatTokens });
    expect(screen.getByText("$0.0003")).toBeInTheDocument();
    expect(screen.getByText("1.5K tokens")).toBeInTheDocument();
  });

  it("shows an unknown cost as unknown, never as an amount", () => {
    show({ result: "x", usage: { ...usage, cost: null }, formatCost, formatTokens });
    expect(screen.getByText("unknown").closest(".ant-tag")).toHaveClass("ant-tag-blue");
    expect(screen.queryByText(/\$/)).not.toBeInTheDocument();
    expect(screen.getByText("1.5K tokens")).toBeInTheDocument();
  });

  it("copies the result from its control and says so for 3 seconds", async () => {
    vi.useFakeTimers();
    const copies: string[] = [];
    host.on("clipboard.writeText", ({ text }) => void copies.push(text as string));
    show({ result: "Line one\n  line two" });
    const control = screen.getByRole("button", { name: "Copy result" });
    fireEvent.mouseEnter(control);
    await advance(200);
    expect(screen.getByRole("tooltip")).toHaveTextContent("Copy result");

    fireEvent.click(control);
    await advance(0);
    expect(copies).toEqual(["Line one\n  line two"]);
    expect(screen.getByRole("tooltip")).toHaveTextContent("Copied!");
    expect(control.querySelector('[aria-label="check"]')).not.toBeNull();

    await advance(3000);
    expect(screen.getByRole("tooltip")).toHaveTextContent("Copy result");
    expect(control.querySelector('[aria-label="copy"]')).not.toBeNull();
  });

  it("keeps the copy control unmarked when the copy fails", async () => {
    vi.useFakeTimers();
    host.on("clipboard.writeText", () => {
      throw new Error("clipboard unavailable");
    });
    show({ result: "text", autoCopy: "failed" });
    fireEvent.click(screen.getByRole("button", { name: "Copy result" }));
    await advance(50);
    expect(screen.getByText("Failed to copy text")).toBeInTheDocument();
    expect(screen.getByText(/could not be copied to the clipboard/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Copy result" }).querySelector('[aria-label="check"]')).toBeNull();
  });
});

describe("an answer still arriving", () => {
  it.each([
    ["a short answer whole", "Dear team,", "Dear team,"],
    ["a long one by its last 10,000 characters", `aaaaa${"b".repeat(10_000)}`, `…${"b".repeat(10_000)}`],
    ["never by half a character pair", `aaaaa😀${"b".repeat(9_999)}`, `…${"b".repeat(9_999)}`],
  ])("is drawn as %s", (_name, partial, drawn) => {
    show({ loading: true, partial });
    expect(screen.getByTestId("partial-result").textContent).toBe(drawn);
    expect(partialTail(partial)).toBe(drawn);
  });
});

describe("for a screen reader", () => {
  const said = (politeness: "polite" | "assertive") => document.querySelector(`[data-announcements="${politeness}"]`)?.textContent ?? "";

  it("names the result and its buttons by their words alone, never by their icons", () => {
    show({ result: "Danke schön.", original: "danke schon", usage, formatCost, formatTokens });
    expect(screen.getByRole("region", { name: "Enhanced text" })).toHaveTextContent("Danke schön.");
    expect(screen.getByRole("button", { name: "Copy result" })).toBeInTheDocument();
    // The icons stay drawn but out of what is read.
    const icons = [...document.querySelectorAll(".anticon")];
    expect(icons.length).toBeGreaterThan(0);
    expect(icons.filter((icon) => icon.getAttribute("aria-hidden") !== "true")).toEqual([]);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("reads out the finished result, not the answer while it streams in", async () => {
    vi.useFakeTimers();
    const { rerender } = show({ loading: true, partial: "Dear te" });
    expect(screen.getByRole("region", { name: "Enhanced text so far" })).toHaveAttribute("aria-busy", "true");
    rerender(<ResultDisplay result="" loading partial="Dear team, thanks" error={null} />);
    await advance(5000);
    expect(said("polite")).toBe("");
    rerender(<ResultDisplay result="Dear team, thank you." loading={false} error={null} />);
    await advance(5000);
    expect(said("polite")).toBe("Enhanced text: Dear team, thank you.");
    expect(said("assertive")).toBe("");
  });

  it("reads out a failure at once, and the same failure again after another attempt", async () => {
    const { rerender } = show({ loading: true });
    rerender(<ResultDisplay result="" loading={false} error="The provider refused the key." />);
    await waitFor(() => expect(said("assertive")).toBe("Enhancement Failed: The provider refused the key."));
    rerender(<ResultDisplay result="" loading error={null} />);
    expect(said("assertive")).toBe("");
    rerender(<ResultDisplay result="" loading={false} error="The provider refused the key." />);
    await waitFor(() => expect(said("assertive")).toBe("Enhancement Failed: The provider refused the key."));
  });
});

