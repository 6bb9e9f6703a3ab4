// The person's preferences: one observable record, cached in local storage so the first paint uses it,
// applied to the page as attributes and style variables; the appearance fields follow the account.
import { applyTheme, type ThemePreference } from "@korvel/ui";
import { isRecord } from "@korvel/core";
import { isDesktop } from "../platform/platform";
import { createStore, type Store } from "./store";
import { storageGet, storageSet } from "./storage";
import type { SessionState } from "./session";

export interface Preferences {
  theme: ThemePreference;
  fontSize: number;
  readableWidth: boolean;
  editorFont: "sans" | "mono";
  livePreview: boolean;
  lineNumbers: boolean;
  vim: boolean;
  formattingBar: boolean;
  hotkeys: Record<string, string>;
}

export const defaultPreferences: Readonly<Preferences> = Object.freeze({
  theme: "system",
  fontSize: 15,
  readableWidth: true,
  editorFont: "sans",
  livePreview: true,
  lineNumbers: true,
  vim: false,
  formattingBar: true,
  hotkeys: {},
} as Preferences);

export const PREFERENCES_KEY = "korvel.preferences";
const OLD_VIM_KEY = "korvel.vim";

export const syncedKeys = ["theme", "editorFont", "fontSize", "readableWidth", "livePreview", "lineNumbers"] as const;
export type SyncedKey = (typeof syncedKeys)[number];

export interface RemotePreferences {
  theme: ThemePreference;
  editor_font: "sans" | "mono";
  font_size: number;
  readable_width: boolean;
  live_preview: boolean;
  line_numbers: boolean;
  updated_at?: string | null;
}

export function loadPreferences(): Preferences {
  const prefs: Preferences = { ...defaultPreferences, hotkeys: {} };
  const text = storageGet(PREFERENCES_KEY);
  let stored: unknown = undefined;
  if (text !== undefined) {
    try {
      stored = JSON.parse(text);
    } catch {
      // A corrupt record gives the defaults alone; the older key does not count either.
      return prefs;
    }
  }
  if (storageGet(OLD_VIM_KEY) === "1") prefs.vim = true;
  // JSON that is no record (null, a list, a number) has no fields to take; the older key still counts.
  if (isRecord(stored)) {
    Object.assign(prefs, stored);
    const hotkeys = (stored as { hotkeys?: unknown }).hotkeys;
    prefs.hotkeys = hotkeys && typeof hotkeys === "object" ? { ...(hotkeys as Record<string, string>) } : {};
  }
  return prefs;
}

export const preferences: Store<Preferences> = createStore(loadPreferences());

export function setPreference<K extends keyof Preferences>(field: K, value: Preferences[K]): void {
  preferences.update((p) => ({ ...p, [field]: value }));
}

/** Puts a record on the page: theme, the editor's size variable and the attributes the styles key on. */
export function applyPreferences(prefs: Preferences, root: HTMLElement = document.documentElement): void {
  applyTheme(prefs.theme, root);
  if (isDesktop) {
    // The window's own frame follows too, or a light page would sit in a dark window edge.
    const value = prefs.theme === "system" ? null : prefs.theme;
    void import("../platform/bridge")
      .then(({ invoke }) => invoke("plugin:window|set_theme", { value }))
      .catch(() => undefined);
  }
  root.style.setProperty("--kv-editor-font-size", `${prefs.fontSize}px`);
  root.setAttribute("data-readable-width", String(prefs.readableWidth));
  root.setAttribute("data-editor-font", prefs.editorFont);
  root.setAttribute("data-line-numbers", String(prefs.lineNumbers));
}

preferences.subscribe((prefs) => {
  storageSet(PREFERENCES_KEY, JSON.stringify(prefs));
  if (typeof document !== "undefined") applyPreferences(prefs);
});

// ---- key combinations ----

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function comboFromEvent(e: KeyLike): string | undefined {
  if (["Control", "Meta", "Alt", "Shift"].includes(e.key)) return undefined;
  const parts: string[] = [];
  if (e.ctrlKey || e.metaKey) parts.push("Mod");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  const key = e.key === " " ? "Space" : Array.from(e.key).length === 1 ? e.key.toUpperCase() : e.key;
  parts.push(key);
  return parts.join("+");
}

/** Keys that, with Shift or alone, type text or confirm or edit a field. */
const TYPING_KEYS = new Set(["Enter", "Space", "Tab", "Backspace", "Delete"]);

/**
 * Whether a combination is one a person also types: a printable key, with or without Shift, or a
 * key that confirms or edits a field, with no Mod or Alt held.
 */
export function typingCombo(combo: string): boolean {
  // The key is what follows the last "+" joining it, itself "+" when the combination ends in one.
  const key = combo.endsWith("+") ? "+" : combo.slice(combo.lastIndexOf("+") + 1);
  const modifiers = combo.slice(0, combo.length - key.length).split("+").filter(Boolean);
  return modifiers.every((m) => m === "Shift") && (Array.from(key).length === 1 || TYPING_KEYS.has(key));
}

const APPLE_SYMBOLS: Record<string, string> = { Mod: "⌘", Ctrl: "⌃", Alt: "⌥", Shift: "⇧" };

export function displayCombo(combo: string, userAgent: string = globalThis.navigator?.userAgent ?? ""): string {
  const parts = combo.split("+");
  if (/Mac|iPhone|iPad/.test(userAgent)) return parts.map((p) => APPLE_SYMBOLS[p] ?? p).join("");
  return parts.map((p) => (p === "Mod" ? "Ctrl" : p)).join("+");
}

// ---- server copy ----

export function toRemote(p: Preferences): Omit<RemotePreferences, "updated_at"> {
  return {
    theme: p.theme,
    editor_font: p.editorFont,
    font_size: p.fontSize,
    readable_width: p.readableWidth,
    live_preview: p.livePreview,
    line_numbers: p.lineNumbers,
  };
}

export function fromRemote(r: RemotePreferences): Pick<Preferences, SyncedKey> {
  return {
    theme: r.theme,
    editorFont: r.editor_font,
    fontSize: r.font_size,
    readableWidth: r.readable_width,
    livePreview: r.live_preview,
    lineNumbers: r.line_numbers,
  };
}

function syncedDiffer(a: Preferences, b: Preferences): boolean {
  return syncedKeys.some((k) => a[k] !== b[k]);
}

export interface SyncOptions {
  delayMs?: number;
  pullEveryMs?: number;
  /** Whether the page is visible (seam for tests). */
  visible?: () => boolean;
}

/**
 * Keeps the appearance fields in step with the account. Local edits are counted so a pull that was
 * sent before an edit never overwrites it, and unsent edits go out before the server's copy is taken.
 */
export function syncPreferences(
  prefStore: Store<Preferences>,
  session: Store<SessionState>,
  load: () => Promise<RemotePreferences>,
  save: (remote: Omit<RemotePreferences, "updated_at">) => Promise<unknown>,
  options: SyncOptions = {},
): () => void {
  const delay = options.delayMs ?? 500;
  const every = options.pullEveryMs ?? 30_000;
  const visible = options.visible ?? (() => typeof document === "undefined" || document.visibilityState === "visible");
  let edits = 0;
  let stored = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let applying = false;
  const signedIn = () => session.get().status === "signedIn";

  const send = async () => {
    timer = undefined;
    if (!signedIn()) return;
    const noted = edits;
    try {
      await save(toRemote(prefStore.get()));
      stored = Math.max(stored, noted);
    } catch {
      // offline or refused: the edit stays unsent and goes out with the next pull
    }
  };

  const pull = async () => {
    if (!signedIn()) return;
    if (stored < edits) {
      clearTimeout(timer);
      await send();
      return;
    }
    const noted = edits;
    let remote: RemotePreferences;
    try {
      remote = await load();
    } catch {
      return;
    }
    if (edits !== noted) return;
    if (!remote.updated_at) {
      if (syncedDiffer(prefStore.get(), defaultPreferences as Preferences)) await send();
      return;
    }
    applying = true;
    try {
      prefStore.update((p) => ({ ...p, ...fromRemote(remote) }));
    } finally {
      applying = false;
    }
  };

  const stopPrefs = prefStore.subscribe((next, prev) => {
    if (applying || !signedIn() || !syncedDiffer(next, prev)) return;
    edits++;
    clearTimeout(timer);
    timer = setTimeout(() => void send(), delay);
  });
  const stopSession = session.subscribe((next, prev) => {
    if (next.status === "signedIn" && prev.status !== "signedIn") void pull();
  });
  const onVisible = () => {
    if (visible()) void pull();
  };
  if (typeof document !== "undefined") document.addEventListener("visibilitychange", onVisible);
  const interval = setInterval(() => {
    if (visible() && signedIn()) void pull();
  }, every);
  void pull();

  return () => {
    clearTimeout(timer);
    clearInterval(interval);
    stopPrefs();
    stopSession();
    if (typeof document !== "undefined") document.removeEventListener("visibilitychange", onVisible);
  };
}
