import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  applyPreferences, comboFromEvent, typingCombo, defaultPreferences, displayCombo, loadPreferences, syncPreferences,
  type Preferences, type RemotePreferences,
} from "./preferences";
import { createStore, type Store } from "./store";
import type { SessionState } from "./session";

const user = { id: "u", email: "e", name: "n" };
const signedIn: SessionState = { status: "signedIn", user, accessToken: "a", expiresAt: 1e15 };

describe("loadPreferences", () => {
  it.each([
    ["no stored record", {}, defaultPreferences],
    ["an older record without lineNumbers", { "korvel.preferences": '{"theme":"dark"}' }, { ...defaultPreferences, theme: "dark", lineNumbers: true }],
    ["the older vim key alone", { "korvel.vim": "1" }, { ...defaultPreferences, vim: true }],
    ["a record overriding the older vim key", { "korvel.vim": "1", "korvel.preferences": '{"vim":false}' }, { ...defaultPreferences, vim: false }],
    ["a corrupt record, even with the older vim key", { "korvel.vim": "1", "korvel.preferences": "{oops" }, defaultPreferences],
    ["a record that is not an object", { "korvel.preferences": "[1,2]" }, defaultPreferences],
    ["a record that parses but holds no fields keeps the older vim key", { "korvel.vim": "1", "korvel.preferences": "null" }, { ...defaultPreferences, vim: true }],
    ["a list keeps the older vim key", { "korvel.vim": "1", "korvel.preferences": "[1,2]" }, { ...defaultPreferences, vim: true }],
  ])("%s", (_name, storage, expected) => {
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    expect(loadPreferences()).toEqual(expected);
  });

  it("copies the hotkeys into a new map", () => {
    localStorage.setItem("korvel.preferences", '{"hotkeys":{"search":"Mod+Shift+F"}}');
    const a = loadPreferences();
    const b = loadPreferences();
    expect(a.hotkeys).toEqual({ search: "Mod+Shift+F" });
    expect(a.hotkeys).not.toBe(b.hotkeys);
  });

  it("reads blocked storage as absent", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("blocked", "SecurityError");
    });
    expect(loadPreferences()).toEqual(defaultPreferences);
  });
});

describe("applyPreferences", () => {
  it("sets the theme attribute, the font size variable and the data attributes", () => {
    const root = document.createElement("html");
    applyPreferences({ ...defaultPreferences, theme: "dark", fontSize: 17, readableWidth: false, editorFont: "mono", lineNumbers: false }, root);
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(root.style.getPropertyValue("--kv-editor-font-size")).toBe("17px");
    expect(root.getAttribute("data-readable-width")).toBe("false");
    expect(root.getAttribute("data-editor-font")).toBe("mono");
    expect(root.getAttribute("data-line-numbers")).toBe("false");
    applyPreferences({ ...defaultPreferences }, root);
    expect(root.hasAttribute("data-theme")).toBe(false);
  });
});

describe("key combinations", () => {
  const key = (k: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }> = {}) => ({
    key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods,
  });
  it.each([
    [key("f", { ctrlKey: true, shiftKey: true }), "Mod+Shift+F"],
    [key("Alt", { altKey: true }), undefined],
    [key(" ", { ctrlKey: true }), "Mod+Space"],
    [key("k", { metaKey: true, altKey: true }), "Mod+Alt+K"],
    [key("ArrowUp", { shiftKey: true }), "Shift+ArrowUp"],
    [key("F5"), "F5"],
    // Keys without Mod or Alt are combinations too; only a modifier alone is none.
    [key("a"), "A"],
    [key("A", { shiftKey: true }), "Shift+A"],
    [key(" "), "Space"],
    [key("Enter"), "Enter"],
    [key("Shift", { shiftKey: true }), undefined],
    [key("Control", { ctrlKey: true }), undefined],
    [key("Meta", { metaKey: true }), undefined],
  ])("comboFromEvent → %j", (event, expected) => {
    expect(comboFromEvent(event)).toBe(expected);
  });

  it.each([
    ["A", true],
    ["Shift+A", true],
    ["Shift++", true],
    ["+", true],
    ["Space", true],
    ["Shift+Enter", true],
    ["Tab", true],
    ["Backspace", true],
    ["Delete", true],
    ["Mod+A", false],
    ["Alt+A", false],
    ["Mod+Shift+Enter", false],
    ["Mod++", false],
    ["F2", false],
    ["Shift+F6", false],
    ["Escape", false],
    ["ArrowUp", false],
  ])("typingCombo(%j) → %j", (combo, expected) => {
    expect(typingCombo(combo)).toBe(expected);
  });

  it("shows symbols on Apple devices and Ctrl elsewhere", () => {
    expect(displayCombo("Mod+Shift+F", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)")).toBe("⌘⇧F");
    expect(displayCombo("Mod+Alt+Ctrl+K", "iPad")).toBe("⌘⌥⌃K");
    expect(displayCombo("Mod+Shift+F", "Mozilla/5.0 (X11; Linux x86_64)")).toBe("Ctrl+Shift+F");
  });
});

describe("syncPreferences", () => {
  let prefs: Store<Preferences>;
  let session: Store<SessionState>;
  let remote: RemotePreferences;
  let saves: unknown[];
  let loads: number;
  let failSave: boolean;
  let stop: () => void;

  beforeEach(() => {
    vi.useFakeTimers();
    prefs = createStore<Preferences>({ ...defaultPreferences, hotkeys: {} });
    session = createStore<SessionState>(signedIn);
    remote = { theme: "light", editor_font: "mono", font_size: 18, readable_width: false, live_preview: true, line_numbers: true, updated_at: "2024-01-01T00:00:00Z" };
    saves = [];
    loads = 0;
    failSave = false;
  });

  afterEach(() => {
    stop?.();
    vi.useRealTimers();
  });

  const start = () => {
    stop = syncPreferences(
      prefs,
      session,
      async () => (loads++, { ...remote }),
      async (r) => {
        if (failSave) throw new TypeError("offline");
        saves.push(r);
      },
      { visible: () => true },
    );
  };
  const flush = () => vi.advanceTimersByTimeAsync(0);

  it("takes the server's copy at start and leaves device-only fields alone", async () => {
    prefs.update((p) => ({ ...p, vim: true }));
    start();
    await flush();
    expect(prefs.get()).toMatchObject({ theme: "light", editorFont: "mono", fontSize: 18, readableWidth: false, vim: true });
    expect(saves).toEqual([]);
  });

  it("sends one save with the last value for three quick theme changes", async () => {
    start();
    await flush();
    prefs.update((p) => ({ ...p, theme: "dark" }));
    await vi.advanceTimersByTimeAsync(200);
    prefs.update((p) => ({ ...p, theme: "light" }));
    await vi.advanceTimersByTimeAsync(200);
    prefs.update((p) => ({ ...p, theme: "dark" }));
    await vi.advanceTimersByTimeAsync(499);
    expect(saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves).toEqual([expect.objectContaining({ theme: "dark", font_size: 18 })]);
  });

  it("never sends device-only changes", async () => {
    start();
    await flush();
    prefs.update((p) => ({ ...p, vim: true, hotkeys: { search: "Mod+K" }, formattingBar: false }));
    await vi.advanceTimersByTimeAsync(5_000);
    expect(saves).toEqual([]);
  });

  it("sends this device's values to an account that never saved any, and nothing at defaults", async () => {
    delete remote.updated_at;
    start();
    await flush();
    expect(saves).toEqual([]);
    stop();
    prefs.update((p) => ({ ...p, fontSize: 20 }));
    start();
    await flush();
    expect(saves).toEqual([expect.objectContaining({ font_size: 20 })]);
  });

  it("does not count changes while offline, then takes the server's copy at sign-in", async () => {
    session.set({ status: "offline", user });
    start();
    await flush();
    prefs.update((p) => ({ ...p, theme: "dark" }));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(saves).toEqual([]);
    expect(loads).toBe(0);
    session.set(signedIn);
    await flush();
    expect(prefs.get().theme).toBe("light");
  });

  it("sends unsent edits instead of loading when a pull comes", async () => {
    start();
    await flush();
    failSave = true;
    prefs.update((p) => ({ ...p, theme: "dark" }));
    await vi.advanceTimersByTimeAsync(500);
    expect(saves).toEqual([]);
    failSave = false;
    const before = loads;
    document.dispatchEvent(new Event("visibilitychange"));
    await flush();
    expect(loads).toBe(before);
    expect(saves).toEqual([expect.objectContaining({ theme: "dark" })]);
    expect(prefs.get().theme).toBe("dark");
  });

  it("drops a pulled copy when an edit happened while the request was out", async () => {
    let answer!: (r: RemotePreferences) => void;
    stop = syncPreferences(
      prefs,
      session,
      () => new Promise((r) => (answer = r)),
      async (r) => void saves.push(r),
      { visible: () => true },
    );
    prefs.update((p) => ({ ...p, theme: "dark" }));
    answer(remote);
    await flush();
    expect(prefs.get().theme).toBe("dark");
  });

  it("pulls every 30 s while visible and signed in", async () => {
    start();
    await flush();
    expect(loads).toBe(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(loads).toBe(2);
    session.set({ status: "signedOut" });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(loads).toBe(2);
  });
});
