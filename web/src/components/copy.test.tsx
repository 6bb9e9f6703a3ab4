import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CopyButton, CopyField, useCopied, type CopyWords } from "./copy";

const WORDS: CopyWords = { copy: "settings.ai.copy", copied: "settings.ai.copied" };

/** A clipboard that takes the texts it is given, or refuses them; none at all when `null`. */
function clipboard(answer: "take" | "refuse" | null) {
  const writeText = vi.fn((_: string) => (answer === "take" ? Promise.resolve() : Promise.reject(new Error("denied"))));
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: answer === null ? undefined : { writeText } });
  return writeText;
}

async function click(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
  });
}

/** Two rows, each copying its own text, as the snippet list does: "Copied" goes with the last one. */
function Rows() {
  const [copied, copy] = useCopied<string>();
  return ["a", "b"].map((key) => <CopyButton key={key} words={WORDS} label={key} copied={copied === key} onCopy={() => copy(key, `text ${key}`)} />);
}

afterEach(() => {
  vi.useRealTimers();
});

describe("copying", () => {
  it("puts the value on the clipboard and says so until the next copy, on the one copied last", async () => {
    const writeText = clipboard("take");
    render(<Rows />);
    await click("Copy: a");
    expect(writeText).toHaveBeenLastCalledWith("text a");
    expect(screen.getByRole("button", { name: "Copied: a" })).toBeTruthy();
    await click("Copy: b");
    expect(writeText).toHaveBeenLastCalledWith("text b");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Copy", "Copied"]);
  });

  it.each(["refuse", null] as const)("leaves the button as it was when the clipboard is %s", async (answer) => {
    clipboard(answer === "refuse" ? "refuse" : null);
    render(<CopyField words={WORDS} value="secret" />);
    await click("Copy");
    expect(screen.getByRole("button").textContent).toBe("Copy");
  });

  it("says so for the time given, counted again from a second copy", async () => {
    vi.useFakeTimers();
    clipboard("take");
    render(<CopyField words={WORDS} label="Key" value="k-123" forMs={1500} />);
    await click("Copy: Key");
    await act(async () => void vi.advanceTimersByTime(1000));
    await click("Copied: Key");
    await act(async () => void vi.advanceTimersByTime(1000));
    expect(screen.getByRole("button").textContent).toBe("Copied");
    await act(async () => void vi.advanceTimersByTime(500));
    expect(screen.getByRole("button", { name: "Copy: Key" }).textContent).toBe("Copy");
  });

  it.each([
    ["one line", false, "CODE"],
    ["several lines", true, "PRE"],
  ])("shows a value of %s in a box named by the field's label", (_what, multiline, tag) => {
    render(<CopyField words={WORDS} label="Example request" value={"curl \\\n  -X POST"} multiline={multiline} />);
    const box = screen.getByLabelText("Example request");
    expect(box.tagName).toBe(tag);
    expect(box.textContent).toBe("curl \\\n  -X POST");
  });
});
