import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, serveHostState, type FakeHost } from "../../lib/host/fakeHost";
import { AboutModal } from "./AboutModal";
import { about, donation, type AboutDetails, type DonationAccount } from "./config";
import { renderInApp } from "../../lib/ui/testing";

vi.setConfig({ testTimeout: 30_000 });

let host: FakeHost;
let copied: string[];
const shipped = { about: { ...about }, donation: { ...donation } };
const configured = {
  about: { contactEmail: "help@parlevo.test", website: "https://parlevo.test/" },
  // No bank has this BIN: a code drawn from it can send nothing anywhere.
  donation: { bankBin: "000000", bankName: "Test Bank", accountNumber: "0123456789" },
};

const unconfigured = {
  about: { contactEmail: "", website: "" },
  donation: { bankBin: "", bankName: "", accountNumber: "" },
};

/** The details as a release would configure them, over the shipped ones. */
function configure(details: { about?: Partial<AboutDetails>; donation?: Partial<DonationAccount> }) {
  Object.assign(about, details.about);
  Object.assign(donation, details.donation);
}

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const copyButton = (label: string) => screen.getByRole("button", { name: `Copy ${label}` });
const isMarked = (label: string) => copyButton(label).querySelector('[aria-label="check"]') !== null;
/** The privacy statement's paragraph on where the text goes, read whole. */
const processing = () =>
  screen.getAllByText((_, element) => element?.textContent?.startsWith("• Third-Party AI Processing:") ?? false)[0]
    .textContent;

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
  configure(shipped);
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
    configure(configured);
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
    configure(configured);
    renderAbout();
    fireEvent.click(screen.getByText("Privacy & Security"));
    fireEvent.click(screen.getByText("Support Development"));
    await advance(0);
    const links = screen.getAllByRole("link");
    expect(links.map((link) => link.textContent)).toEqual([
      "help@parlevo.test",
      "https://parlevo.test/",
      "→ OpenAI Privacy Policy",
      "→ Google Privacy Policy",
    ]);
    for (const link of links) expect(link).toHaveAttribute("target", "_blank");
    expect(links[0]).toHaveAttribute("href", "mailto:help@parlevo.test");

    const code = screen.getByRole("img", { name: "VietQR - Support Parlevo" });
    expect(code.querySelector("svg")).not.toBeNull();
    expect(document.querySelector("img[src^='http']")).toBeNull();
    expect(screen.getByText(/\(0123456789 - Test Bank\)/)).toBeInTheDocument();
  });

  it.each([
    ["nothing configured", unconfigured, ["Version", "Author", "Copyright"], false],
    [
      "only a contact address",
      { ...unconfigured, about: { contactEmail: "help@parlevo.test", website: "" } },
      ["Version", "Author", "Email", "Copyright"],
      false,
    ],
    ["everything", configured, ["Version", "Author", "Email", "Website", "Copyright"], true],
    [
      "a bank without an account",
      { ...unconfigured, donation: { bankBin: "000000", bankName: "Test Bank", accountNumber: "" } },
      ["Version", "Author", "Copyright"],
      false,
    ],
    ["no author or copyright line", { ...unconfigured, about: { ...unconfigured.about, author: "", copyright: "" } }, ["Version"], false],
  ] as const)("with %s, shows only the configured rows and panels", async (_what, details, rows, support) => {
    configure(details);
    renderAbout();
    await advance(0);
    const labels = [...document.querySelectorAll(".ant-descriptions")][0].querySelectorAll(".ant-descriptions-item-label");
    expect([...labels].map((label) => label.textContent)).toEqual(rows);
    expect(screen.queryByText("Support Development") !== null).toBe(support);
  });

  it.each([
    ["OpenAI", { provider: "openai" }, "(OpenAI, Google or an OpenAI-compatible server you connect)"],
    [
      "a compatible server with its address",
      { provider: "compatible", compatible: { baseUrl: "http://localhost:11434/v1", inputPrice: null, outputPrice: null } },
      "for processing: the OpenAI-compatible server at http://localhost:11434/v1, whose privacy terms are those of whoever runs it.",
    ],
    [
      "a compatible server not yet connected",
      { provider: "compatible" },
      "for processing: the OpenAI-compatible server you connect in the settings, whose privacy terms",
    ],
  ] as const)("says where the text goes with %s in force", async (_what, settings, said) => {
    serveHostState(host, { settings });
    renderAbout();
    fireEvent.click(screen.getByText("Privacy & Security"));
    await advance(0);
    expect(processing()).toContain(said);
  });

  it("follows a change of provider made while it is open", async () => {
    const state = serveHostState(host, { settings: { provider: "openai" } });
    renderAbout();
    fireEvent.click(screen.getByText("Privacy & Security"));
    await advance(0);
    Object.assign(state.settings, {
      provider: "compatible",
      compatible: { baseUrl: "https://llm.internal.test/v1", inputPrice: null, outputPrice: null },
    });
    act(() => state.announce());
    expect(processing()).toContain("the OpenAI-compatible server at https://llm.internal.test/v1");
  });
});
