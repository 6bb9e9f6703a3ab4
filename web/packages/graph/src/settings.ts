// The graph panel's settings, one record per vault and mode, kept in the page's local storage.

export type GraphMode = "global" | "local";

export interface GraphGroupSetting {
  query: string;
  color: string;
}

export interface GraphSettings {
  tags: boolean;
  attachments: boolean;
  orphans: boolean;
  missing: boolean;
  filter: string;
  depth: number;
  groups: GraphGroupSetting[];
}

export const DEFAULT_GRAPH_SETTINGS: Readonly<GraphSettings> = Object.freeze({
  tags: false,
  attachments: false,
  orphans: true,
  missing: false,
  filter: "",
  depth: 1,
  groups: [],
});

export const MIN_DEPTH = 1;
export const MAX_DEPTH = 4;

/** Colours of new colour groups, in turn. */
export const GROUP_PALETTE = ["#3452c7", "#c42b2b", "#1f7a3d", "#8a5a00", "#7c3aed", "#0e7490"] as const;

export function nextGroupColor(groups: number): string {
  return GROUP_PALETTE[groups % GROUP_PALETTE.length]!;
}

export function graphSettingsKey(mode: GraphMode, vaultId: string): string {
  return `korvel.graph.${mode}.${vaultId}`;
}

function isGroup(value: unknown): value is GraphGroupSetting {
  return (
    typeof value === "object" && value !== null &&
    typeof (value as GraphGroupSetting).query === "string" && typeof (value as GraphGroupSetting).color === "string"
  );
}

/**
 * The stored settings merged over the defaults. A field of the wrong kind keeps its default, so a
 * record from an older or damaged page never breaks the panel; unreadable text gives the defaults.
 */
export function readGraphSettings(text: string | null | undefined): GraphSettings {
  const out: GraphSettings = { ...DEFAULT_GRAPH_SETTINGS, groups: [] };
  if (!text) return out;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return out;
  }
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return out;
  const record = stored as Record<string, unknown>;
  for (const key of ["tags", "attachments", "orphans", "missing"] as const) {
    if (typeof record[key] === "boolean") out[key] = record[key];
  }
  if (typeof record.filter === "string") out.filter = record.filter;
  if (typeof record.depth === "number" && Number.isFinite(record.depth)) {
    out.depth = Math.min(MAX_DEPTH, Math.max(MIN_DEPTH, Math.round(record.depth)));
  }
  if (Array.isArray(record.groups)) out.groups = record.groups.filter(isGroup).map(({ query, color }) => ({ query, color }));
  return out;
}
