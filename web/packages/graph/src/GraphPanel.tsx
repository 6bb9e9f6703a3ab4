// The graph panel: its settings (remembered per vault and mode) and the drawing. The whole vault
// in a tab of its own, or the neighbourhood of the open note in the sidebar.
import { useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { Checkbox, IconButton, Button } from "@korvel/ui";
import type { LinkGraph } from "@korvel/core";
import { EMPTY_GRAPH, buildGraphData } from "./data";
import type { GraphNode } from "./model";
import { makeMatcher } from "./matcher";
import {
  MAX_DEPTH, MIN_DEPTH, graphSettingsKey, nextGroupColor, readGraphSettings, type GraphMode, type GraphSettings,
} from "./settings";
import { GraphView, type GraphGroup } from "./view";

/**
 * The keys of the application's message catalog that the panel shows. The host hands over its
 * catalog lookup and plural rule.
 */
export type GraphMessageKey =
  | "panels.graph.settings"
  | "panels.graph.filter"
  | "panels.graph.filterPlaceholder"
  | "panels.graph.tags"
  | "panels.graph.attachments"
  | "panels.graph.missing"
  | "panels.graph.orphans"
  | "panels.graph.depth"
  | "panels.graph.depthLinks.one"
  | "panels.graph.depthLinks.other"
  | "panels.graph.groups"
  | "panels.graph.groupColor"
  | "panels.graph.groupQuery"
  | "panels.graph.groupPlaceholder"
  | "panels.graph.removeGroup"
  | "panels.graph.addGroup"
  | "panels.graph.label.one"
  | "panels.graph.label.other";

export type GraphTranslate = (key: GraphMessageKey, values?: Record<string, string | number>) => string;
export type GraphPlural = (count: number, one: GraphMessageKey, other: GraphMessageKey, values?: Record<string, string | number>) => string;

/** Where the settings are remembered; failures to store are the store's to swallow. */
export interface SettingsStorage {
  get(key: string): string | undefined;
  set(key: string, value: string): void;
}

export interface GraphPanelProps {
  mode: GraphMode;
  vaultId: string;
  /** The vault's link graph and its file paths, kept current by the host. */
  graph: LinkGraph;
  paths: readonly string[];
  /** The open note: highlighted, and in local mode the centre. */
  openFile: string | null;
  onOpen: (node: GraphNode, newPane: boolean) => void;
  storage: SettingsStorage;
  t: GraphTranslate;
  plural: GraphPlural;
  /** Told of the drawing when it is made, and of null when it goes. */
  onView?: (view: GraphView | null) => void;
}

function useSettings(storage: SettingsStorage, key: string) {
  const [settings, setSettings] = useState(() => readGraphSettings(storage.get(key)));
  const [shownKey, setShownKey] = useState(key);
  if (shownKey !== key) {
    setShownKey(key);
    setSettings(readGraphSettings(storage.get(key)));
  }
  const change = (patch: Partial<GraphSettings>) => {
    const next = { ...settings, ...patch };
    setSettings(next);
    storage.set(key, JSON.stringify(next));
  };
  return [settings, change] as const;
}

export function GraphPanel({ mode, vaultId, graph, paths, openFile, onOpen, storage, t, plural, onView }: GraphPanelProps) {
  const [settings, change] = useSettings(storage, graphSettingsKey(mode, vaultId));
  // Typing in the filter stays quick on a large vault: the drawing follows when it can.
  const filter = useDeferredValue(settings.filter);
  const local = mode === "local";
  const data = useMemo(() => {
    if (local && openFile === null) return EMPTY_GRAPH;
    return buildGraphData(graph, paths, {
      tags: settings.tags,
      attachments: settings.attachments,
      missing: settings.missing,
      orphans: settings.orphans,
      filter,
      center: local ? openFile : null,
      depth: settings.depth,
    });
  }, [graph, paths, local, openFile, settings.tags, settings.attachments, settings.missing, settings.orphans, filter, settings.depth]);
  const groups = useMemo<GraphGroup[]>(
    () => settings.groups.filter((g) => g.query.trim() !== "").map((g) => ({ color: g.color, matcher: makeMatcher(g.query, graph) })),
    [settings.groups, graph],
  );

  const drawing = useRef<HTMLDivElement>(null);
  const view = useRef<GraphView | null>(null);
  const callbacks = useRef({ onOpen, onView });
  callbacks.current = { onOpen, onView };
  useEffect(() => {
    const created = new GraphView(drawing.current!, { onOpen: (node, newPane) => callbacks.current.onOpen(node, newPane) });
    view.current = created;
    callbacks.current.onView?.(created);
    return () => {
      callbacks.current.onView?.(null);
      created.destroy();
      view.current = null;
    };
  }, []);
  useEffect(() => {
    view.current?.setData(data, groups, openFile);
  }, [data, groups, openFile]);

  const count = data.nodes.length;
  const setGroup = (index: number, patch: Partial<GraphSettings["groups"][number]>) =>
    change({ groups: settings.groups.map((g, i) => (i === index ? { ...g, ...patch } : g)) });

  return (
    <div className="kv-graph" data-mode={mode}>
      <details className="kv-graph-settings" open>
        <summary>{t("panels.graph.settings")}</summary>
        <input
          className="kv-input"
          type="search"
          aria-label={t("panels.graph.filter")}
          placeholder={t("panels.graph.filterPlaceholder")}
          value={settings.filter}
          onChange={(event) => change({ filter: event.target.value })}
        />
        <div className="kv-graph-options">
          <Checkbox label={t("panels.graph.tags")} checked={settings.tags} onCheckedChange={(on) => change({ tags: on === true })} />
          <Checkbox label={t("panels.graph.attachments")} checked={settings.attachments} onCheckedChange={(on) => change({ attachments: on === true })} />
          <Checkbox label={t("panels.graph.missing")} checked={settings.missing} onCheckedChange={(on) => change({ missing: on === true })} />
          <Checkbox label={t("panels.graph.orphans")} checked={settings.orphans} onCheckedChange={(on) => change({ orphans: on === true })} />
        </div>
        {local && (
          <label className="kv-graph-depth">
            <span>{t("panels.graph.depth")}</span>
            <input
              type="range"
              min={MIN_DEPTH}
              max={MAX_DEPTH}
              step={1}
              value={settings.depth}
              aria-valuetext={plural(settings.depth, "panels.graph.depthLinks.one", "panels.graph.depthLinks.other")}
              onChange={(event) => change({ depth: Number(event.target.value) })}
            />
            <output>{settings.depth}</output>
          </label>
        )}
        <fieldset className="kv-graph-groups">
          <legend>{t("panels.graph.groups")}</legend>
          {settings.groups.map((group, index) => {
            const n = index + 1;
            return (
              <div key={index} className="kv-graph-group">
                <input
                  type="color"
                  aria-label={t("panels.graph.groupColor", { n })}
                  value={group.color}
                  onChange={(event) => setGroup(index, { color: event.target.value })}
                />
                <input
                  className="kv-input"
                  aria-label={t("panels.graph.groupQuery", { n })}
                  placeholder={t("panels.graph.groupPlaceholder")}
                  value={group.query}
                  onChange={(event) => setGroup(index, { query: event.target.value })}
                />
                <IconButton
                  size="sm"
                  icon="close"
                  label={t("panels.graph.removeGroup", { n })}
                  onClick={() => change({ groups: settings.groups.filter((_, i) => i !== index) })}
                />
              </div>
            );
          })}
          <Button
            variant="secondary"
            size="sm"
            onClick={() => change({ groups: [...settings.groups, { query: "", color: nextGroupColor(settings.groups.length) }] })}
          >
            {t("panels.graph.addGroup")}
          </Button>
        </fieldset>
      </details>
      <div
        ref={drawing}
        className="kv-graph-drawing"
        role="img"
        aria-label={plural(count, "panels.graph.label.one", "panels.graph.label.other", { links: data.edges.length })}
        data-nodes={count}
      />
    </div>
  );
}
