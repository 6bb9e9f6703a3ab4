// The panes, tabs and side panels of a vault workspace as one plain value. Every change is a pure
// function that returns a new value (or the same one when nothing changes), so the rules about panes
// and tabs hold without any screen, and a stored layout can be read back safely.
import { isRecord } from "@korvel/core";

export const LEFT_PANELS = ["files", "search", "tags"] as const;
export const RIGHT_PANELS = ["info", "backlinks", "outline", "graph", "related", "comments", "drive"] as const;
export type LeftPanel = (typeof LEFT_PANELS)[number];
export type RightPanel = (typeof RIGHT_PANELS)[number];

export interface Pane {
  /** "p" and a number: "p1", "p2" ... */
  id: string;
  /** Vault paths in tab order, without duplicates. */
  tabs: string[];
  /** The path shown; one of the tabs, or null. */
  active: string | null;
}

export interface Layout {
  /** Left to right; never empty. */
  panes: Pane[];
  activePane: string;
  leftPanel: LeftPanel;
  rightPanel: RightPanel;
  leftOpen: boolean;
  rightOpen: boolean;
}

export type SidePatch = Partial<Pick<Layout, "leftPanel" | "rightPanel" | "leftOpen" | "rightOpen">>;

export const MAX_PANES = 4;

/** Tabs whose path begins with this are views, not files. */
export const SPECIAL_TAB_PREFIX = "korvel:";
/** The whole-vault graph view. */
export const GRAPH_TAB = "korvel:graph";

export function isSpecialTab(path: string): boolean {
  return path.startsWith(SPECIAL_TAB_PREFIX);
}

const emptyPane = (id: string): Pane => ({ id, tabs: [], active: null });

export function emptyLayout(): Layout {
  return {
    panes: [emptyPane("p1")],
    activePane: "p1",
    leftPanel: "files",
    rightPanel: "backlinks",
    leftOpen: true,
    rightOpen: true,
  };
}

/** The pane that has focus, else the first, else an empty "p1". */
export function activePane(l: Layout): Pane {
  return l.panes.find((p) => p.id === l.activePane) ?? l.panes[0] ?? emptyPane("p1");
}

export function activeFile(l: Layout): string | null {
  return activePane(l).active;
}

/** The file the active tab shows; none for an empty pane or a special tab. */
export function activeNote(l: Layout): string | null {
  const path = activeFile(l);
  return path === null || isSpecialTab(path) ? null : path;
}

function replacePane(l: Layout, pane: Pane): Layout {
  return { ...l, panes: l.panes.map((p) => (p.id === pane.id ? pane : p)) };
}

export function openFile(l: Layout, path: string, paneId: string = l.activePane): Layout {
  const pane = l.panes.find((p) => p.id === paneId);
  if (!pane) return l;
  let tabs = pane.tabs;
  if (!tabs.includes(path)) {
    const at = pane.active === null ? tabs.length : tabs.indexOf(pane.active) + 1;
    tabs = [...tabs.slice(0, at), path, ...tabs.slice(at)];
  }
  return { ...replacePane(l, { ...pane, tabs, active: path }), activePane: paneId };
}

export function closeTab(l: Layout, paneId: string, path: string): Layout {
  const pane = l.panes.find((p) => p.id === paneId);
  if (!pane) return l;
  const index = pane.tabs.indexOf(path);
  if (index < 0) return l;
  const tabs = pane.tabs.filter((_, i) => i !== index);
  // The right neighbour moves into the closed tab's place; at the end, the tab before it.
  const active = pane.active === path ? (tabs[index] ?? tabs[index - 1] ?? null) : pane.active;
  const next = replacePane(l, { ...pane, tabs, active });
  return tabs.length === 0 ? closePane(next, paneId) : next;
}

export function activateTab(l: Layout, paneId: string, path: string): Layout {
  const pane = l.panes.find((p) => p.id === paneId);
  if (!pane) return l;
  return { ...replacePane(l, { ...pane, active: path }), activePane: paneId };
}

export function cycleTab(l: Layout, step: 1 | -1): Layout {
  const pane = activePane(l);
  const n = pane.tabs.length;
  if (n === 0) return l;
  const from = pane.active === null ? 0 : Math.max(0, pane.tabs.indexOf(pane.active));
  return replacePane(l, { ...pane, active: pane.tabs[(((from + step) % n) + n) % n]! });
}

export function splitRight(l: Layout): Layout {
  if (l.panes.length >= MAX_PANES) return l;
  const used = new Set(l.panes.map((p) => p.id));
  let n = 1;
  while (used.has(`p${n}`)) n++;
  const source = activePane(l);
  const pane: Pane = source.active === null ? emptyPane(`p${n}`) : { id: `p${n}`, tabs: [source.active], active: source.active };
  const at = l.panes.indexOf(source) + 1;
  return { ...l, panes: [...l.panes.slice(0, at), pane, ...l.panes.slice(at)], activePane: pane.id };
}

export function closePane(l: Layout, paneId: string): Layout {
  if (l.panes.length <= 1) return l;
  const index = l.panes.findIndex((p) => p.id === paneId);
  if (index < 0) return l;
  const panes = l.panes.filter((_, i) => i !== index);
  const activeId = l.activePane === paneId ? panes[Math.max(0, index - 1)]!.id : l.activePane;
  return { ...l, panes, activePane: activeId };
}

export function focusPane(l: Layout, paneId: string): Layout {
  return l.panes.some((p) => p.id === paneId) && l.activePane !== paneId ? { ...l, activePane: paneId } : l;
}

/** A file or folder moved: its tabs, and the tabs of every file under the folder, follow. */
export function renamePath(l: Layout, from: string, to: string): Layout {
  const prefix = from + "/";
  const follow = (p: string) => (p === from ? to : p.startsWith(prefix) ? to + p.slice(from.length) : p);
  let changed = false;
  const panes = l.panes.map((pane) => {
    if (!pane.tabs.some((p) => follow(p) !== p)) return pane;
    changed = true;
    return { ...pane, tabs: pane.tabs.map(follow), active: pane.active === null ? null : follow(pane.active) };
  });
  return changed ? { ...l, panes } : l;
}

export function removePath(l: Layout, path: string): Layout {
  let next = l;
  for (const pane of l.panes) if (pane.tabs.includes(path)) next = closeTab(next, pane.id, path);
  return next;
}

export function pruneMissing(l: Layout, exists: (path: string) => boolean): Layout {
  let next = l;
  for (const pane of l.panes) for (const path of pane.tabs) if (!exists(path)) next = closeTab(next, pane.id, path);
  return next;
}

/** The side panels opened or switched; the same value when nothing changes. */
export function setSides(l: Layout, patch: SidePatch): Layout {
  const keys = Object.keys(patch) as (keyof SidePatch)[];
  return keys.some((k) => l[k] !== patch[k]) ? { ...l, ...patch } : l;
}

/** The stored form: exactly the layout's own keys. */
export function serializeLayout(l: Layout): string {
  const { panes, activePane: active, leftPanel, rightPanel, leftOpen, rightOpen } = l;
  return JSON.stringify({
    panes: panes.map(({ id, tabs, active: shown }) => ({ id, tabs, active: shown })),
    activePane: active,
    leftPanel,
    rightPanel,
    leftOpen,
    rightOpen,
  });
}


/** Any stored value gives a valid layout: what can be kept is kept, field by field. */
export function parseLayout(text: string | null | undefined): Layout {
  if (!text) return emptyLayout();
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return emptyLayout();
  }
  if (!isRecord(stored) || !Array.isArray(stored.panes)) return emptyLayout();
  const panes: Pane[] = [];
  for (const p of stored.panes) {
    if (panes.length === MAX_PANES) break;
    if (!isRecord(p) || typeof p.id !== "string" || !Array.isArray(p.tabs)) continue;
    // Duplicate ids or tabs would break the one-pane-per-id and one-tab-per-path rules.
    if (panes.some((q) => q.id === p.id)) continue;
    const tabs = [...new Set(p.tabs.filter((t): t is string => typeof t === "string"))];
    const active = typeof p.active === "string" && tabs.includes(p.active) ? p.active : (tabs[0] ?? null);
    panes.push({ id: p.id, tabs, active });
  }
  if (panes.length === 0) return emptyLayout();
  const pick = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
    allowed.includes(value as T) ? (value as T) : fallback;
  return {
    panes,
    activePane: panes.some((p) => p.id === stored.activePane) ? (stored.activePane as string) : panes[0]!.id,
    leftPanel: pick(stored.leftPanel, ["tags", "search"], "files"),
    rightPanel: pick(stored.rightPanel, ["info", "outline", "graph", "related", "comments", "drive"], "backlinks"),
    leftOpen: stored.leftOpen !== false,
    rightOpen: stored.rightOpen !== false,
  };
}
