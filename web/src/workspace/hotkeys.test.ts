import { describe, expect, it } from "vitest";
import { hotkeys } from "./commands";
import { assignShortcut, resetShortcut } from "./hotkeys";

describe("assigning shortcuts", () => {
  it("takes a built-in combination away from its command, and a reset brings it back to both", () => {
    const taken = assignShortcut({}, "quick-switcher", "Mod+P");
    expect(taken).toEqual({ "command-palette": "", "quick-switcher": "Mod+P" });
    expect(hotkeys(taken).get("command-palette")).toBeUndefined();
    const reset = resetShortcut(taken, "command-palette");
    expect(reset).toEqual({ "quick-switcher": "Mod+P" });
    expect(hotkeys(reset).get("command-palette")).toBe("Mod+P");
    expect(hotkeys(reset).get("quick-switcher")).toBe("Mod+P");
  });

  it("takes a custom combination from another command and leaves the rest alone", () => {
    const custom = { "new-note": "Mod+Alt+N", "sync-now": "Mod+Alt+S" };
    expect(assignShortcut(custom, "daily-note", "Mod+Alt+N")).toEqual({
      "new-note": "", "sync-now": "Mod+Alt+S", "daily-note": "Mod+Alt+N",
    });
    // The same combination again for the same command changes nothing else.
    expect(assignShortcut(custom, "new-note", "Mod+Alt+N")).toEqual(custom);
  });
});
