import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, serveHostState, type FakeAnswer, type FakeHost, type StatefulHost } from "../../lib/host/fakeHost";
import { renderInApp } from "../../lib/ui/testing";
import { MainWindow } from "./MainWindow";

vi.setConfig({ testTimeout: 30_000 });

const COPIED = "Text copied to clipboard!";
const ANSWER: FakeAnswer = { text: "Fixed text.", usage: { promptTokens: 10, completionTokens: 5, cost: 0.00000225 } };

let host: FakeHost;
let served: StatefulHost;
let copied: string[];
/** Settles the request the view is waiting on. */
let answer: (answered: FakeAnswer) => void;

beforeEach(() => {
  localStorage.clear();
  copied = [];
  host = installFakeHost();
  served = serveHostState(host, { keys: { openai: "sk-test" } });
  served.answerWith(() => ANSWER);
  host.on("app.listen", () => null);
  host.on("clipboard.writeText", ({ text }) => void copied.push(text as string));
});

afterEach(() => {
  cleanup();
  host.uninstall();
});

const button = (text: string) => screen.getByRole("button", { name: new RegExp(`${text}$`) });

/** The main window with one answered request behind it and a second one running. */
async function secondRequestRunning() {
  renderInApp(<MainWindow />);
  await waitFor(() => expect(host.callsOf("settings.get")).toHaveLength(1));
  await act(async () => undefined);
  fireEvent.change(screen.getByRole("textbox", { name: "Text to enhance" }), { target: { value: "teh text" } });
  fireEvent.click(button("Fix Grammar"));
  expect(await screen.findByText(COPIED)).toBeInTheDocument();
  served.answerWith(() => new Promise((resolve) => (answer = resolve)));
  fireEvent.click(button("Formal"));
  await waitFor(() => expect(host.callsOf("enhance")).toHaveLength(2));
  expect(await screen.findByText("Enhancing your text...")).toBeInTheDocument();
}

describe("cancelling in the main window", () => {
  it.each([
    ["the Cancel button", () => fireEvent.click(button("Cancel"))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
  ])("%s stops the running request, and the earlier result comes back claiming no copy", async (_name, stop) => {
    await secondRequestRunning();
    stop();
    const { requestId } = host.callsOf("enhance")[1]!.args;
    await waitFor(() => expect(host.callsOf("enhance.cancel").map((call) => call.args)).toEqual([{ requestId }]));
    expect(screen.queryByText("Enhancing your text...")).toBeNull();
    expect(document.querySelector(".result-paragraph")?.textContent).toBe("Fixed text.");
    expect(screen.queryByText(COPIED)).toBeNull();

    await act(async () => answer(ANSWER));
    expect(copied).toEqual(["Fixed text."]);
  });

  it("takes no Escape when no request runs", async () => {
    await secondRequestRunning();
    await act(async () => answer(ANSWER));
    expect(await screen.findByText(COPIED)).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(host.callsOf("enhance.cancel")).toEqual([]);
    expect(screen.getByText(COPIED)).toBeInTheDocument();
  });
});

describe("a one-off instruction in the main window", () => {
  async function instructed(text: string, instruction: string) {
    renderInApp(<MainWindow />);
    await waitFor(() => expect(host.callsOf("settings.get")).toHaveLength(1));
    await act(async () => undefined);
    fireEvent.change(screen.getByRole("textbox", { name: "Text to enhance" }), { target: { value: text } });
    const field = screen.getByPlaceholderText("Describe your change…") as HTMLInputElement;
    field.focus();
    fireEvent.change(field, { target: { value: instruction } });
    return field;
  }

  it("rewrites the text by it on Enter, shown and copied as an action's result", async () => {
    const field = await instructed("teh text", "Put it in French.");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(await screen.findByText(COPIED)).toBeInTheDocument();
    expect(host.callsOf("enhance").map((call) => call.args)).toEqual([
      { instruction: "Put it in French.", text: "teh text", requestId: expect.any(String) as string },
    ]);
    expect(document.querySelector(".result-paragraph")?.textContent).toBe("Fixed text.");
    expect(copied).toEqual(["Fixed text."]);
    expect(served.ledger.requestCount).toBe(1);
  });

  it("sends nothing while there is no text to rewrite", async () => {
    const field = await instructed("  ", "Put it in French.");
    fireEvent.keyDown(field, { key: "Enter" });
    await act(async () => undefined);
    expect(host.callsOf("enhance")).toEqual([]);
  });

  it("takes the first Escape out of the field without stopping the running request", async () => {
    const field = await instructed("teh text", "Put it in French.");
    served.answerWith(() => new Promise((resolve) => (answer = resolve)));
    fireEvent.keyDown(field, { key: "Enter" });
    expect(await screen.findByText("Enhancing your text...")).toBeInTheDocument();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(document.activeElement).not.toBe(field);
    expect(host.callsOf("enhance.cancel")).toEqual([]);
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(host.callsOf("enhance.cancel")).toHaveLength(1));
  });

  it("saves it as an action, whose button then shows with the others", async () => {
    await instructed("teh text", "Put it in French.");
    fireEvent.click(screen.getByRole("button", { name: "Save as action" }));
    await waitFor(() =>
      expect(served.settings.customOptions).toEqual([
        { label: "Put it in French.", prompt: "Put it in French.", id: expect.stringMatching(/^custom_\d+$/) as string },
      ]),
    );
    expect(await screen.findByRole("button", { name: /Put it in French\.$/ })).toBeEnabled();
  });
});
