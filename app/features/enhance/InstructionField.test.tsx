import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeHost, serveHostState, type FakeHost, type StatefulHost } from "../../lib/host/fakeHost";
import { useSettings, type CustomOption } from "../settings";
import { INSTRUCTION_PLACEHOLDER, InstructionField, SAVE_AS_ACTION, actionLabelOf } from "./InstructionField";

let host: FakeHost;
let served: StatefulHost;
let run: ReturnType<typeof vi.fn<(instruction: string) => void>>;
const notify = { success: vi.fn(), warning: vi.fn(), error: vi.fn() };

beforeEach(() => {
  host = installFakeHost();
  run = vi.fn<(instruction: string) => void>();
  for (const say of Object.values(notify)) say.mockClear();
});

afterEach(() => {
  cleanup();
  host.uninstall();
});

const options = (count: number): CustomOption[] =>
  Array.from({ length: count }, (_, index) => ({ label: `Mine ${index}`, prompt: `Do ${index}.`, id: `custom_${index}` }));

/** As a window wires it: its settings store adds the action, and the field lists what the host sent back. */
function Wired({ busy = false }: { busy?: boolean }) {
  const { settings, loaded, addCustomOption } = useSettings();
  if (!loaded) return null;
  return (
    <>
      <InstructionField
        onRun={run}
        busy={busy}
        customOptions={settings.customOptions}
        onAddCustomOption={addCustomOption}
        notify={notify}
      />
      <ul>
        {settings.customOptions.map((option) => (
          <li key={option.id} data-testid="action">
            {option.label}
          </li>
        ))}
      </ul>
    </>
  );
}

async function field(initial: CustomOption[] = [], busy = false) {
  served = serveHostState(host, { settings: { customOptions: initial } });
  render(<Wired busy={busy} />);
  return (await screen.findByPlaceholderText(INSTRUCTION_PLACEHOLDER)) as HTMLInputElement;
}

const type = (input: HTMLInputElement, text: string) => fireEvent.change(input, { target: { value: text } });
const saveLink = () => screen.queryByText(SAVE_AS_ACTION)?.closest("button") ?? null;

describe("InstructionField", () => {
  it("runs the instruction, trimmed, on Enter and keeps it for another try", async () => {
    const input = await field();
    type(input, "  Put it in French.  ");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(run.mock.calls).toEqual([["Put it in French."]]);
    expect(input.value).toBe("  Put it in French.  ");
  });

  it.each([
    ["an empty instruction", "", false, false],
    ["a blank one", " \t ", false, false],
    ["one while a request runs", "Put it in French.", true, false],
    ["Enter that ends an input method's composition", "Put it in French.", false, true],
  ])("starts nothing for %s", async (_name, text, busy, isComposing) => {
    const input = await field([], busy);
    type(input, text);
    fireEvent.keyDown(input, { key: "Enter", isComposing });
    expect(run).not.toHaveBeenCalled();
  });

  it("leaves the field on Escape, and the window's own Escape never hears it", async () => {
    const windowHeard = vi.fn();
    window.addEventListener("keydown", windowHeard);
    try {
      const input = await field();
      input.focus();
      type(input, "Put it in French.");
      fireEvent.keyDown(input, { key: "Escape" });
      expect(document.activeElement).not.toBe(input);
      expect(windowHeard).not.toHaveBeenCalled();
      expect(input.value).toBe("Put it in French.");
      expect(run).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener("keydown", windowHeard);
    }
  });

  it.each([
    [0, true],
    [4, true],
    [5, false],
  ])("with %i custom actions offers Save as action: %s", async (count, offered) => {
    const input = await field(options(count));
    type(input, "Put it in French.");
    expect(saveLink() !== null).toBe(offered);
  });

  it("offers Save as action only for an instruction with words in it", async () => {
    const input = await field();
    expect(saveLink()).toBeDisabled();
    type(input, "   ");
    expect(saveLink()).toBeDisabled();
    type(input, "Put it in French.");
    expect(saveLink()).toBeEnabled();
  });

  it("saves the instruction as an action through the settings, which the host then lists, and empties the field", async () => {
    const input = await field(options(4));
    const before = Date.now();
    type(input, "  Put it in French.  ");
    fireEvent.click(saveLink()!);
    await waitFor(() => expect(notify.success).toHaveBeenCalled());

    expect(screen.getAllByTestId("action").map((item) => item.textContent).at(-1)).toBe("Put it in French.");
    const added = served.settings.customOptions.at(-1)!;
    expect(added).toMatchObject({ label: "Put it in French.", prompt: "Put it in French." });
    expect(Number(added.id.replace(/^custom_/, ""))).toBeGreaterThanOrEqual(before);
    expect(host.callsOf("settings.update")).toHaveLength(1);
    expect(notify.success).toHaveBeenCalledWith('Saved as the action "Put it in French."');
    expect(input.value).toBe("");
    // Five actions now: no room for another.
    expect(saveLink()).toBeNull();
  });

  it("keeps the instruction and says why when it cannot be saved", async () => {
    const input = await field();
    host.on("settings.update", () => {
      throw new Error("The settings file could not be written.");
    });
    type(input, "Put it in French.");
    fireEvent.click(saveLink()!);
    await waitFor(() => expect(notify.error).toHaveBeenCalledWith("The settings file could not be written."));
    expect(input.value).toBe("Put it in French.");
    expect(screen.queryAllByTestId("action")).toEqual([]);
  });

  it("saves no instruction longer than an action's prompt may be", async () => {
    const input = await field();
    type(input, Array.from({ length: 116 }, () => "word").join(" "));
    fireEvent.click(saveLink()!);
    expect(notify.warning).toHaveBeenCalledWith("An action's prompt must be 115 words or less; this instruction has 116.");
    expect(host.callsOf("settings.update")).toEqual([]);
  });
});

describe("actionLabelOf", () => {
  it.each([
    ["a short instruction, whole", "  Put it in French. ", "Put it in French."],
    ["white space inside, as one space", "Add\n\temojis", "Add emojis"],
    ["a long one, cut at a word", "Rewrite this as a limerick about our quarterly results", "Rewrite this as a limerick about…"],
    ["one long word, cut inside it", "x".repeat(40), `${"x".repeat(32)}…`],
    ["characters outside the BMP, never halved", "😀".repeat(40), `${"😀".repeat(32)}…`],
  ])("makes %s", (_name, instruction, label) => {
    expect(actionLabelOf(instruction)).toBe(label);
  });
});
