import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { AboutModal } from "./AboutModal";
import { renderInApp } from "../../lib/ui/testing";

vi.setConfig({ testTimeout: 30_000 });

let host: FakeHost;
let copied: string[];

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const copyButton = (label: string) => screen.getByRole("button", { name: `Copy ${label}` });
const isMarked = (label: string) => copyButton(label).querySelector('[aria-label="check"]') !== null;

beforeEach(() => {
  vi.useFakeTimers();
  copied = [];
  host = installFakeHost();
  host.on("app.name", () => "Parlevo");
  host.on("app.version", () => "1.0.2");
  host.on("clipboard.writeText", ({ text }) => void copied.push(text as string));
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  host.uninstall();
  document.body.innerHTML = "";
});

function renderAbout(open = true) {
  const onClose = vi.fn();
  const view = renderInApp(<AboutModal open={open} onClose={onClose} />);
  return { onClose, reopen: (next: boolean) => view.rerender(<AboutModal open={next} onClose={onClose} />) };
}

describe("about dialog", () => {
  it("shows the shell's name and version once answered, and asks again on every opening", async () => {
    let name = "Parlevo";
    host.on("app.name", () => new Promise((resolve) => setTimeout(() => resolve(name), 100)));
    const { reopen } = renderAbout();
    expect(screen.queryByText("Product Name")).not.toBeInTheDocument();
    expect(screen.queryByText("Build Version")).not.toBeInTheDocument();
    await advance(100);
    expect(screen.getByText("Product Name")).toBeInTheDocument();
    expect(screen.getByText("Parlevo", { selector: ".ant-descriptions-item-content *" })).toBeInTheDocument();
    expect(screen.getByText("1.0.2")).toBeInTheDocument();

    reopen(false);
    name = "Parlevo Nightly";
    reopen(true);
    await advance(100);
    expect(host.callsOf("app.name")).toHaveLength(2);
    expect(host.callsOf("app.version")).toHaveLength(2);
    expect(screen.getByText("Parlevo Nightly")).toBeInTheDocument();
  });

  it("keeps earlier values when a later query fails", async () => {
    const { reopen } = renderAbout();
    await advance(0);
    host.on("app.version", () => {
      throw new Error("no version");
    });
    reopen(false);
    reopen(true);
    await advance(0);
    expect(screen.getByText("1.0.2")).toBeInTheDocument();
  });

  it("marks a copied value for 2000 ms; a later copy's mark ends with the earlier timer", async () => {
    renderAbout();
    await advance(0);
    fireEvent.mouseEnter(copyButton("Bundle ID").parentElement!);
    fireEvent.click(copyButton("Bundle ID"));
    await advance(0);
    expect(copied).toEqual(["com.brinvale.parlevo"]);
    expect(isMarked("Bundle ID")).toBe(true);

    fireEvent.mouseLeave(copyButton("Bundle ID").parentElement!);
    // Still visible after the pointer leaves, but not clickable until it returns.
    expect(copyButton("Bundle ID")).toHaveStyle({ opacity: "1", pointerEvents: "none" });

    await advance(1000);
    fireEvent.mouseEnter(copyButton("Package Name").parentElement!);
    fireEvent.click(copyButton("Package Name"));
    await advance(0);
    expect(copied).toEqual(["com.brinvale.parlevo", "parlevo"]);
    expect(isMarked("Package Name")).toBe(true);
    expect(isMarked("Bundle ID")).toBe(false);

    await advance(1000);
    expect(isMarked("Package Name")).toBe(false);
  });

  it("hides the copy buttons until their row is hovered", async () => {
    renderAbout();
    await advance(0);
    expect(copyButton("Package Name")).toHaveStyle({ opacity: "0", pointerEvents: "none" });
    fireEvent.mouseEnter(copyButton("Package Name").parentElement!);
    expect(copyButton("Package Name")).toHaveStyle({ opacity: "1", pointerEvents: "auto" });
  });

  it("shows no mark when the copy fails", async () => {
    host.on("clipboard.writeText", () => {
      throw new Error("clipboard unavailable");
    });
    renderAbout();
    await advance(0);
    fireEvent.mouseEnter(copyButton("Package Name").parentElement!);
    fireEvent.click(copyButton("Package Name"));
    await advance(0);
    expect(isMarked("Package Name")).toBe(false);
  });

  it("keeps its panels as the user left them", async () => {
    const { reopen } = renderAbout();
    expect(screen.queryByText(/Your privacy is our priority/)).not.toBeInTheDocument();
    fireEvent.click(screen.getByText("Privacy & Security"));
    await advance(0);
    expect(screen.getByText(/Your privacy is our priority/)).toBeInTheDocument();
    reopen(false);
    reopen(true);
    expect(screen.getByText(/Your privacy is our priority/)).toBeInTheDocument();
    expect(screen.getByText("Privacy & Security").closest(".ant-collapse-item")).toHaveClass("ant-collapse-item-active");
    expect(screen.getByText("Support Development").closest(".ant-collapse-item")).not.toHaveClass(
      "ant-collapse-item-active",
    );
  });

  it("opens every link in a new window, and draws the donation code without loading anything", async () => {
    renderAbout();
    fireEvent.click(screen.getByText("Privacy & Security"));
    fireEvent.click(screen.getByText("Support Development"));
    await advance(0);
    const links = screen.getAllByRole("link");
    expect(links.map((link) => link.textContent)).toEqual([
      "support@example.com",
      "https://example.com/parlevo",
      "→ OpenAI Privacy Policy",
      "→ Google Privacy Policy",
    ]);
    for (const link of links) expect(link).toHaveAttribute("target", "_blank");
    expect(links[0]).toHaveAttribute("href", "mailto:support@example.com");

    const code = screen.getByRole("img", { name: "VietQR - Support Parlevo" });
    expect(code.querySelector("svg")).not.toBeNull();
    expect(document.querySelector("img[src^='http']")).toBeNull();
    expect(
      screen.getAllByText(
        (_, element) =>
          element?.textContent ===
          "• Third-Party AI Processing: When you use Parlevo with your configured API key, your text content is sent directly to your chosen AI provider (OpenAI or Google) for processing. Please review their privacy policies:",
      )[0],
    ).toBeInTheDocument();
  });
});
