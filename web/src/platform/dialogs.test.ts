import { afterEach, describe, expect, it, vi } from "vitest";
import { ask, tell } from "./dialogs";
import { setTransport } from "./bridge";

const flags = vi.hoisted(() => ({ desktop: false }));
vi.mock("./platform", () => ({
  get isDesktop() {
    return flags.desktop;
  },
  isMac: () => false,
  overlayTitleBar: () => false,
}));

afterEach(() => {
  flags.desktop = false;
  setTransport(null);
});

describe("tell and ask", () => {
  it("use the browser's alert and confirm in the web build", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    await tell("Saved.");
    await expect(ask("Delete?")).resolves.toBe(true);
    expect(alert).toHaveBeenCalledWith("Saved.");
    expect(confirm).toHaveBeenCalledWith("Delete?");
  });

  it("use the shell's native dialogs titled Korvel in the desktop build", async () => {
    flags.desktop = true;
    const bodies: unknown[] = [];
    let answer: unknown = "Yes";
    setTransport(async (url, init) => {
      bodies.push([url, JSON.parse(String(init.body))]);
      return new Response(JSON.stringify(answer), { headers: { "Content-Type": "application/json" } });
    });
    await tell("Saved.");
    await expect(ask("Delete?")).resolves.toBe(true);
    answer = "No";
    await expect(ask("Delete?")).resolves.toBe(false);
    expect(bodies[0]).toEqual(["ipc://localhost/plugin%3Adialog%7Cmessage", { message: "Saved.", title: "Korvel", kind: "info" }]);
    expect(bodies[1]).toEqual([
      "ipc://localhost/plugin%3Adialog%7Cmessage",
      { message: "Delete?", title: "Korvel", kind: "info", buttons: "YesNo" },
    ]);
  });

  it("reads a failed native question as no", async () => {
    flags.desktop = true;
    setTransport(async () => new Response(JSON.stringify("dialogs unavailable"), { status: 400 }));
    await expect(ask("Delete?")).resolves.toBe(false);
    await expect(tell("Saved.")).resolves.toBeUndefined();
  });
});
