import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, type FakeHost } from "../../lib/host/fakeHost";
import { renderInApp } from "../../lib/ui/testing";
import { MainWindow } from "./MainWindow";

vi.setConfig({ testTimeout: 30_000 });

const COPIED = "Text copied to clipboard!";
const ANSWER = {
  status: 200,
  body: JSON.stringify({ choices: [{ message: { content: "Fixed text." } }], usage: { prompt_tokens: 10, completion_tokens: 5 } }),
};

let host: FakeHost;
let copied: string[];
/** Settles the request the view is waiting on. */
let answer: (response: unknown) => void;

beforeEach(() => {
  localStorage.clear();
  copied = [];
  host = installFakeHost();
  host.on("keyring.get", () => ({ status: "found", key: "sk-test" }));
  for (const name of ["shortcut.register", "shortcut.unregister", "app.listen"]) host.on(name, () => null);
  host.on("shortcut.isRegistered", () => false);
  host.on("clipboard.writeText", ({ text }) => void copied.push(text as string));
  host.on("http.cancel", () => true);
  host.on("http.request", () => ANSWER);
});

afterEach(() => {
  cleanup();
  host.uninstall();
});

const button = (text: string) => screen.getByRole("button", { name: new RegExp(`${text}$`) });

/** The main window with one answered request behind it and a second one running. */
async function secondRequestRunning() {
  renderInApp(<MainWindow />);
  await waitFor(() => expect(host.callsOf("keyring.get")).not.toHaveLength(0));
  await act(async () => undefined);
  fireEvent.change(screen.getByRole("textbox", { name: "Text to enhance" }), { target: { value: "teh text" } });
  fireEvent.click(button("Fix Grammar"));
  expect(await screen.findByText(COPIED)).toBeInTheDocument();
  host.on("http.request", () => new Promise((resolve) => (answer = resolve)));
  fireEvent.click(button("Formal"));
  await waitFor(() => expect(host.callsOf("http.request")).toHaveLength(2));
  expect(await screen.findByText("Enhancing your text...")).toBeInTheDocument();
}

describe("cancelling in the main window", () => {
  it.each([
    ["the Cancel button", () => fireEvent.click(button("Cancel"))],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
  ])("%s stops the running request, and the earlier result comes back claiming no copy", async (_name, stop) => {
    await secondRequestRunning();
    stop();
    expect(host.callsOf("http.cancel").map((call) => call.args)).toEqual([{ id: host.callsOf("http.request")[1]!.args.id }]);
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
    expect(host.callsOf("http.cancel")).toEqual([]);
    expect(screen.getByText(COPIED)).toBeInTheDocument();
  });
});
