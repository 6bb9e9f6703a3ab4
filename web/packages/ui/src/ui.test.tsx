import { describe, expect, it, vi, afterEach } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { applyTheme, resolvedTheme } from "./theme";
import { Button } from "./components/Button";
import { avatarTint, initials, Avatar } from "./components/Avatar";
import { planTooltip, placeTooltip } from "./components/AutoTooltips";
import { OneTimeCode, cleanCode } from "./components/OneTimeCode";
import { TextField } from "./components/TextField";
import { cn } from "./cn";

afterEach(() => {
  vi.useRealTimers();
  document.documentElement.removeAttribute("data-theme");
});

describe("theme", () => {
  it("sets and removes the root attribute and resolves the system scheme when absent", () => {
    const root = document.documentElement;
    applyTheme("dark", root);
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(resolvedTheme(root)).toBe("dark");
    applyTheme("light", root);
    expect(resolvedTheme(root)).toBe("light");
    applyTheme("system", root);
    expect(root.hasAttribute("data-theme")).toBe(false);
    const spy = vi.fn().mockReturnValue({ matches: true });
    vi.stubGlobal("matchMedia", spy);
    expect(resolvedTheme(root)).toBe("dark");
    spy.mockReturnValue({ matches: false });
    expect(resolvedTheme(root)).toBe("light");
    vi.unstubAllGlobals();
  });
});

describe("Button", () => {
  it("does not submit its form unless given the submit type", () => {
    const submit = vi.fn((e: Event) => e.preventDefault());
    render(
      <form onSubmit={(e) => submit(e.nativeEvent)}>
        <Button>Plain</Button>
        <Button type="submit">Send</Button>
      </form>,
    );
    fireEvent.click(screen.getByText("Plain"));
    expect(submit).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("Send"));
    expect(submit).toHaveBeenCalledTimes(1);
  });

  it("is disabled and busy with a spinner while loading", () => {
    render(<Button loading>Save</Button>);
    const button = screen.getByRole("button", { name: "Save" });
    expect(button).toHaveProperty("disabled", true);
    expect(button.getAttribute("aria-busy")).toBe("true");
    expect(button.querySelector(".kv-spinner")).not.toBeNull();
  });
});

describe("TextField", () => {
  it("ties the description and the error to the input and marks it invalid", () => {
    render(<TextField label="Email" description="We never share it" error="Required" />);
    const input = screen.getByLabelText("Email");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    const ids = input.getAttribute("aria-describedby")!.split(" ");
    expect(ids.map((id) => document.getElementById(id)!.textContent)).toEqual(["We never share it", "Required"]);
  });
});

describe("Avatar", () => {
  it.each([
    ["mary-jane@example.com", "MJ"],
    ["  Ada Lovelace  ", "AL"],
    ["", "?"],
    ["   ", "?"],
    ["émile", "É"],
  ])("initials of %j are %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it("picks the tint from a 32-bit rolling hash", () => {
    // "a" = 97 → 97 % 5 = 2; "ab" = 97*31+98 = 3105 → 0.
    expect(avatarTint("a")).toEqual(["#dff3ea", "#145c3b"]);
    expect(avatarTint("ab")).toEqual(["#e7defe", "#3b2a99"]);
    // A long name must wrap modulo 2^32 rather than lose precision.
    let h = 0;
    const name = "x".repeat(40);
    for (const ch of name) h = (h * 31 + ch.charCodeAt(0)) % 2 ** 32;
    expect(avatarTint(name)).toBe(avatarTint(name));
    expect(["#e7defe", "#fbe4f2", "#dff3ea", "#fff0d6", "#e0ecff"].indexOf(avatarTint(name)[0])).toBe(h % 5);
  });

  it("falls back to initials when the photo fails", () => {
    render(<Avatar name="Ada Lovelace" src="/v1/a.png" size={40} />);
    fireEvent.error(screen.getByRole("img"));
    expect(screen.getByRole("img", { name: "Ada Lovelace" }).textContent).toBe("AL");
    expect(screen.getByRole("img").style.fontSize).toBe("18px");
  });
});

describe("automatic tooltips", () => {
  const el = (html: string) => {
    const host = document.createElement("div");
    host.innerHTML = html;
    return host.firstElementChild!;
  };

  it.each([
    ["an icon button with a label", '<button aria-label="Close"><svg aria-hidden="true"></svg></button>', { text: "Close", delayed: false }],
    ["a button whose text equals its title", '<button title="Save">Save</button>', null],
    ["a row whose title adds detail", '<button title="Notes/Ideas.md">Ideas</button>', { text: "Notes/Ideas.md", delayed: true }],
    ["a button with text and no title", '<button aria-label="Save now">Save</button>', null],
    ["a control without a name", "<button></button>", null],
    ["a control with screen-reader text only", '<button><span class="kv-sr-only">Menu</span></button>', null],
    ["a control inside its own tooltip", '<span data-kv-tooltip=""><button aria-label="X"></button></span>', null],
  ])("%s", (_name, html, expected) => {
    const node = el(html);
    const control = node.matches("button") ? node : node.querySelector("button")!;
    expect(planTooltip(control, control.getAttribute("title"))).toEqual(expected);
  });

  it("places above, or below when there is no room, and keeps 4 px inside the window", () => {
    expect(placeTooltip({ left: 100, top: 100, width: 20, bottom: 120 }, { width: 40, height: 20 }, 800)).toEqual({ left: 90, top: 74 });
    expect(placeTooltip({ left: 0, top: 10, width: 20, bottom: 30 }, { width: 40, height: 20 }, 800)).toEqual({ left: 4, top: 36 });
    expect(placeTooltip({ left: 100, top: 50, width: 20, bottom: 70 }, { width: 40, height: 20 }, 800, 40)).toEqual({ left: 90, top: 76 });
  });
});

describe("OneTimeCode", () => {
  it("keeps digits only, cut to the length", () => {
    expect(cleanCode("1 2 3 4 5 6", 6)).toBe("123456");
    expect(cleanCode("12a34-5678", 6)).toBe("123456");
  });

  it("completes once for six pasted digits separated by spaces, then shows verified", async () => {
    vi.useFakeTimers();
    const onComplete = vi.fn().mockResolvedValue(true);
    render(<OneTimeCode onComplete={onComplete} verifiedLabel="Verified" />);
    const input = screen.getByLabelText("6-digit code") as HTMLInputElement;
    await act(async () => {
      fireEvent.change(input, { target: { value: "1 2 3 4 5 6" } });
    });
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(onComplete).toHaveBeenCalledWith("123456");
    expect(document.querySelector(".kv-otc")!.getAttribute("data-phase")).toBe("checking");
    await act(async () => {
      vi.advanceTimersByTime(419);
    });
    expect(document.querySelector(".kv-otc")!.getAttribute("data-phase")).toBe("checking");
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(document.querySelector(".kv-otc")!.getAttribute("data-phase")).toBe("verified");
    expect(screen.getByRole("button", { name: "Verified" })).toBeTruthy();
  });

  it("keeps the digits and accepts edits when the handler answers nothing", async () => {
    vi.useFakeTimers();
    render(<OneTimeCode length={4} onComplete={() => undefined} />);
    const input = screen.getByLabelText("4-digit code") as HTMLInputElement;
    await act(async () => {
      fireEvent.change(input, { target: { value: "4321" } });
    });
    await act(async () => {
      vi.advanceTimersByTime(420);
    });
    expect(document.querySelector(".kv-otc")!.getAttribute("data-phase")).toBe("typing");
    expect(input.value).toBe("4321");
    await act(async () => {
      fireEvent.change(input, { target: { value: "432" } });
    });
    expect(input.value).toBe("432");
  });

  it("drains and empties the row after a rejection, then types again", async () => {
    vi.useFakeTimers();
    const onComplete = vi.fn().mockRejectedValue(new Error("boom"));
    render(<OneTimeCode length={4} onComplete={onComplete} />);
    const input = screen.getByLabelText("4-digit code") as HTMLInputElement;
    await act(async () => {
      fireEvent.change(input, { target: { value: "9999" } });
    });
    await act(async () => {
      vi.advanceTimersByTime(420);
    });
    expect(document.querySelector(".kv-otc")!.getAttribute("data-phase")).toBe("rejected");
    // Typing is ignored while rejected.
    fireEvent.change(input, { target: { value: "1" } });
    expect(input.value).toBe("9999");
    await act(async () => {
      vi.advanceTimersByTime(620 + 45 * 4 + 160);
    });
    expect(document.querySelector(".kv-otc")!.getAttribute("data-phase")).toBe("typing");
    expect(input.value).toBe("");
  });
});

describe("cn", () => {
  it("joins lists and lets the last conflicting utility win", () => {
    expect(cn("a", false, ["b", { c: true, d: false }])).toBe("a b c");
    expect(cn("p-2", "p-4")).toBe("p-4");
  });
});

describe("Dialog", () => {
  it("labels itself by its title, closes on Escape and labels its close button", async () => {
    const { Dialog, DialogContent, DialogTrigger } = await import("./components/Dialog");
    const { setUiText } = await import("./uiText");
    setUiText({ close: "Schließen" });
    render(
      <Dialog>
        <DialogTrigger>Open</DialogTrigger>
        <DialogContent title="Rename note">body</DialogContent>
      </Dialog>,
    );
    fireEvent.click(screen.getByText("Open"));
    const dialog = screen.getByRole("dialog", { name: "Rename note" });
    expect(dialog).toBeTruthy();
    expect(screen.getByRole("button", { name: "Schließen" })).toBeTruthy();
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    setUiText({ close: "Close" });
  });
});

describe("AutoTooltips", () => {
  it("shows a labelled icon button's name at once, hides the title meanwhile, and hides on Escape", async () => {
    const { AutoTooltips } = await import("./components/AutoTooltips");
    render(
      <>
        <AutoTooltips />
        <button aria-label="Close" title="Close the panel">
          <svg aria-hidden="true" />
        </button>
      </>,
    );
    const button = screen.getByRole("button", { name: "Close" });
    fireEvent.pointerOver(button);
    const tip = document.querySelector<HTMLElement>(".kv-tooltip--auto")!;
    expect(tip.hidden).toBe(false);
    expect(tip.textContent).toBe("Close");
    expect(button.hasAttribute("title")).toBe(false);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(tip.hidden).toBe(true);
    fireEvent.pointerOut(button, { relatedTarget: document.body });
    expect(button.getAttribute("title")).toBe("Close the panel");
  });

  it("waits 600 ms before showing a title that only adds detail to visible text", async () => {
    vi.useFakeTimers();
    const { AutoTooltips } = await import("./components/AutoTooltips");
    render(
      <>
        <AutoTooltips />
        <button title="Notes/Ideas.md">Ideas</button>
      </>,
    );
    fireEvent.pointerOver(screen.getByText("Ideas"));
    const tip = document.querySelector<HTMLElement>(".kv-tooltip--auto")!;
    expect(tip.hidden).toBe(true);
    act(() => void vi.advanceTimersByTime(600));
    expect(tip.hidden).toBe(false);
    expect(tip.textContent).toBe("Notes/Ideas.md");
  });
});
