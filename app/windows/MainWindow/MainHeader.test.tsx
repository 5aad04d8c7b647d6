import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { wording } from "../../lib/wording";
import { about } from "../../features/about";
import { formatCost, formatTokens, type TokenStats } from "../../features/usage";
import { MainFooter } from "./MainFooter";
import { HINTS, MainHeader } from "./MainHeader";
import { renderInApp } from "../../lib/ui/testing";

vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
});

function header(stats: Partial<TokenStats>, keyCaps: readonly string[] | "none" | null = ["Ctrl", "Shift", "G"]) {
  const full: TokenStats = { totalCost: 0, totalTokens: 0, requestCount: 0, history: [], unpricedCount: 0, days: [], ...stats };
  const handlers = { onOpenAbout: vi.fn(), onOpenSettings: vi.fn(), onOpenUsage: vi.fn() };
  renderInApp(
    <MainHeader keyCaps={keyCaps} stats={full} formatCost={formatCost} formatTokens={formatTokens} {...handlers} />,
  );
  return handlers;
}

describe("main header", () => {
  it.each([
    ["symbols", "Select text, then press ⌘ ⇧ G to enhance", ["⌘", "⇧", "G"]],
    ["this desktop's words", "Select text, then press Ctrl Shift G to enhance", wording.headerKeyCaps],
  ] as const)("names the shortcut's keys in %s", (_how, line, caps) => {
    header({}, caps);
    const subtitle = document.querySelector(".app-subtitle")!;
    expect(subtitle.textContent).toBe(line);
    expect([...subtitle.querySelectorAll(".ant-tag")].map((tag) => tag.textContent)).toEqual(caps);
  });

  it.each([
    ["once nothing holds it", "none", HINTS.noShortcut],
    ["until the host has said what holds it", null, HINTS.notYetKnown],
  ] as const)("names no key %s", (_how, caps, line) => {
    header({}, caps);
    const subtitle = document.querySelector(".app-subtitle")!;
    expect(subtitle.textContent).toBe(line);
    expect(subtitle.querySelector(".ant-tag")).toBeNull();
  });

  it.each([
    ["hidden before the first request", { totalCost: 0, totalTokens: 0, requestCount: 0 }, null],
    // A local server's requests cost nothing, and still count.
    ["shown when nothing cost money", { totalCost: 0, totalTokens: 4200, requestCount: 3 }, ["Total: $0.00", "4.2K tokens • 3 requests"]],
    ["shown with a plural after one request", { totalCost: 0.00025, totalTokens: 1500, requestCount: 1 }, ["Total: $0.0003", "1.5K tokens • 1 requests"]],
    ["shown with two decimals from a cent", { totalCost: 1.234, totalTokens: 2_500_000, requestCount: 12 }, ["Total: $1.23", "2.50M tokens • 12 requests"]],
    ["shown with the unpriced beside the amount", { totalCost: 0.0042, totalTokens: 3000, requestCount: 5, unpricedCount: 2 },
      ["Total: $0.0042 + 2 unpriced", "3.0K tokens • 5 requests"]],
    ["shown with the unpriced beside free requests", { totalCost: 0, totalTokens: 900, requestCount: 3, unpricedCount: 1 },
      ["Total: $0.00 + 1 unpriced", "900 tokens • 3 requests"]],
    ["unknown when no request had a price", { totalCost: 0, totalTokens: 800, requestCount: 2, unpricedCount: 2 },
      ["Total: unknown", "800 tokens • 2 requests"]],
  ])("totals are %s", (_case, stats, lines) => {
    header(stats);
    const primary = document.querySelector(".stats-text-primary");
    const secondary = document.querySelector(".stats-text-secondary");
    if (lines === null) {
      expect(primary).toBeNull();
      expect(secondary).toBeNull();
    } else {
      expect([primary?.textContent, secondary?.textContent]).toEqual(lines);
    }
  });

  it("opens the About and settings dialogs, and the usage view from its figures", () => {
    const { onOpenAbout, onOpenSettings, onOpenUsage } = header({ totalTokens: 10, requestCount: 1 });
    fireEvent.click(screen.getByRole("button", { name: "About Parlevo" }));
    expect(onOpenAbout).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(onOpenSettings).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: /Total: \$0\.00/ }));
    expect(onOpenUsage).toHaveBeenCalledTimes(1);
  });
});

describe("footer issue link", () => {
  let host: FakeHost;
  const advance = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  const tooltipText = () => document.querySelector(".ant-tooltip:not(.ant-tooltip-hidden) .ant-tooltip-container")?.textContent;
  const shipped = about.contactEmail;

  beforeEach(() => {
    about.contactEmail = "support@example.com";
  });

  afterEach(() => {
    about.contactEmail = shipped;
    vi.useRealTimers();
    host.uninstall();
  });

  it("is left out, with its divider, while no address is configured", () => {
    about.contactEmail = "";
    host = installFakeHost();
    renderInApp(<MainFooter />);
    expect(screen.queryByRole("link")).not.toBeInTheDocument();
    expect(document.querySelector(".app-footer .ant-divider")).toBeNull();
    expect(document.querySelector(".app-footer")?.textContent).toBe(about.copyright);
  });

  it("shows the address on hover without touching the clipboard", async () => {
    vi.useFakeTimers();
    host = installFakeHost();
    renderInApp(<MainFooter />);
    const link = screen.getByRole("link", { name: /Report Issue/ });
    expect(link).toHaveAttribute("href", "mailto:support@example.com");
    expect(link).toHaveAttribute("target", "_blank");

    fireEvent.mouseEnter(link);
    await advance(500);
    expect(tooltipText()).toBe("support@example.com");
    fireEvent.mouseLeave(link);
    fireEvent.focus(link);
    await advance(500);
    expect(tooltipText()).toBe("support@example.com");
    expect(host.callsOf("clipboard.writeText")).toEqual([]);
  });

  it("copies the address on every click; each copy holds the note for 2000 ms from its own start", async () => {
    vi.useFakeTimers();
    host = installFakeHost();
    const copies: string[] = [];
    host.on("clipboard.writeText", ({ text }) => void copies.push(text as string));
    renderInApp(<MainFooter />);
    const link = screen.getByRole("link", { name: /Report Issue/ });

    fireEvent.mouseEnter(link);
    fireEvent.click(link);
    await advance(0);
    expect(copies).toEqual(["support@example.com"]);
    expect(tooltipText()).toBe('Copied email, please send your issue to "support@example.com"');

    await advance(1500);
    fireEvent.click(link);
    await advance(0);
    expect(copies).toHaveLength(2);
    // The first click's timer ends the note although the second started later; the pointer is
    // still there, so the bare address shows.
    await advance(500);
    expect(tooltipText()).toBe("support@example.com");

    fireEvent.mouseLeave(link);
    await advance(2000);
    expect(tooltipText()).toBeUndefined();
  });

  it("shows the bare address when the copy fails", async () => {
    vi.useFakeTimers();
    host = installFakeHost();
    host.on("clipboard.writeText", () => {
      throw new Error("clipboard unavailable");
    });
    renderInApp(<MainFooter />);
    const link = screen.getByRole("link", { name: /Report Issue/ });
    fireEvent.mouseEnter(link);
    fireEvent.click(link);
    await advance(200);
    expect(host.callsOf("clipboard.writeText")).toHaveLength(1);
    expect(tooltipText()).toBe("support@example.com");
  });
});
