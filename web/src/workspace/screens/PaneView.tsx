// One column of the workspace's middle: the strip of open notes, the pane's buttons, and one panel
// per tab. Every tab keeps its panel in the page and only the active one shows, so switching tabs
// keeps each editor's cursor and scroll position.
import { useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { fileKind, isCanvas, noteTitle } from "@korvel/core";
import { Button, Icon, IconButton, Tooltip, cn } from "@korvel/ui";
import { NotesArt } from "../../components/frame";
import { t } from "../../lib/messages";
import { preferences, setPreference } from "../../lib/preferences";
import { useStore } from "../../lib/store";
import { mod } from "../commands";
import { useLayout, useWorkspace } from "../context";
import * as L from "../layout";
import { ConflictBanner } from "../live/History";
import { CanvasView } from "./CanvasView";
import { FileView } from "./FileView";
import { GraphPanelView } from "./GraphPanelView";
import { NoteEditor } from "./NoteEditor";
import { TitleField } from "./TitleField";

const tabId = (paneId: string, path: string) => `tab-${paneId}-${encodeURIComponent(path)}`;
const panelId = (paneId: string, path: string) => `panel-${paneId}-${encodeURIComponent(path)}`;

/** What a tab reads: "Graph view" for the graph, else the note title. */
export function tabTitle(path: string): string {
  return path === L.GRAPH_TAB ? t("panels.pane.graphView") : noteTitle(path);
}

/**
 * A key per tab that survives a rename: the layout renames a tab in place, so a path that appears
 * where one just left is the same tab (and keeps its editor).
 */
export function useStableKeys(tabs: readonly string[]): string[] {
  const memory = useRef<{ tabs: readonly string[]; keys: string[]; next: number }>({ tabs: [], keys: [], next: 0 });
  const m = memory.current;
  if (m.tabs === tabs) return m.keys;
  const old = new Map(m.tabs.map((p, i) => [p, m.keys[i]!]));
  const keys = tabs.map((path, i) => {
    const kept = old.get(path);
    if (kept !== undefined) return kept;
    const before = m.tabs[i];
    if (before !== undefined && !tabs.includes(before) && !old.has(path)) return m.keys[i]!;
    return `k${m.next++}`;
  });
  memory.current = { tabs, keys, next: m.next };
  return keys;
}

function Tab({ pane, path, selected }: { pane: L.Pane; path: string; selected: boolean }) {
  const c = useWorkspace();
  const title = tabTitle(path);
  const close = () => c.closeTab(pane.id, path);
  const activate = () => c.layout.update((l) => L.activateTab(l, pane.id, path));

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const tabs = pane.tabs;
    const at = tabs.indexOf(path);
    const go = (index: number) => {
      const next = tabs[(index + tabs.length) % tabs.length]!;
      c.layout.update((l) => L.activateTab(l, pane.id, next));
      document.getElementById(tabId(pane.id, next))?.focus();
    };
    if (e.key === "ArrowRight") go(at + 1);
    else if (e.key === "ArrowLeft") go(at - 1);
    else if (e.key === "Home") go(0);
    else if (e.key === "End") go(tabs.length - 1);
    else if (e.key === "Delete") close();
    else if (e.key === "Enter") c.focusEditor();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  const onMouseDown = (e: MouseEvent) => {
    // A middle press would otherwise start the browser's auto-scroll.
    if (e.button === 1) e.preventDefault();
  };

  return (
    <div
      role="tab"
      id={tabId(pane.id, path)}
      aria-selected={selected}
      aria-controls={panelId(pane.id, path)}
      aria-keyshortcuts="Delete"
      tabIndex={selected ? 0 : -1}
      title={path === L.GRAPH_TAB ? undefined : path}
      className="kv-tab"
      onClick={activate}
      onMouseDown={onMouseDown}
      onAuxClick={(e) => e.button === 1 && close()}
      onKeyDown={onKeyDown}
    >
      {path === L.GRAPH_TAB && <Icon name="graph" size={14} />}
      <span className="kv-tab__label">{title}</span>
      <span
        className="kv-tab__close"
        aria-hidden="true"
        title={t("panels.pane.closeTab", { title })}
        onClick={(e) => {
          e.stopPropagation();
          close();
        }}
      >
        <Icon name="close" size={12} />
      </span>
    </div>
  );
}

/** The two-way switch between styled and raw Markdown, for every note on this device. */
function MarkdownMode() {
  const live = useStore(preferences).livePreview;
  const option = (on: boolean, icon: "eye" | "code", label: string) => (
    <IconButton size="sm" icon={icon} label={label} aria-pressed={live === on} className="kv-mode" onClick={() => setPreference("livePreview", on)} />
  );
  return (
    <div role="group" aria-label={t("panels.pane.markdownMode")} className="kv-pane__mode">
      {option(true, "eye", t("panels.pane.styled"))}
      {option(false, "code", t("panels.pane.raw"))}
    </div>
  );
}

function PaneButtons({ pane }: { pane: L.Pane }) {
  const c = useWorkspace();
  const several = useLayout((l) => l.panes.length > 1);
  const markdown = pane.active !== null && !L.isSpecialTab(pane.active) && fileKind(pane.active) === "markdown";
  const splitTitle = t("panels.pane.splitRightTitle", { shortcut: `${mod()}\\` });
  return (
    <div className="kv-pane__buttons">
      {markdown && <MarkdownMode />}
      <Tooltip content={splitTitle}>
        <IconButton
          size="sm"
          icon="split"
          label={t("panels.pane.splitRight")}
          onClick={() => c.layout.update((l) => L.splitRight(L.focusPane(l, pane.id)))}
        />
      </Tooltip>
      {several && (
        <IconButton size="sm" icon="close" label={t("panels.pane.closePane")} onClick={() => c.layout.update((l) => L.closePane(l, pane.id))} />
      )}
    </div>
  );
}

function EmptyPane() {
  const c = useWorkspace();
  return (
    <div className="kv-pane__empty">
      <NotesArt />
      <p>{t("panels.pane.empty")}</p>
      <div className="kv-pane__empty-actions">
        <Button variant="secondary" onClick={() => void c.newNote()}>
          <Icon name="plus" />
          {t("panels.pane.newNote")}
        </Button>
        <Button variant="ghost" onClick={() => c.openDialog({ kind: "switcher" })}>
          {t("panels.pane.openNote", { shortcut: `${mod()}O` })}
        </Button>
      </div>
    </div>
  );
}

function TabPanel({ pane, path, asText, editAsText }: { pane: L.Pane; path: string; asText: boolean; editAsText: () => void }) {
  const active = pane.active === path;
  let body;
  if (path === L.GRAPH_TAB) body = <GraphPanelView mode="global" openFile={null} />;
  else if (fileKind(path) === "binary") body = <FileView path={path} />;
  else if (isCanvas(path) && !asText) {
    body = (
      <div className="kv-canvas-panel">
        <TitleField paneId={pane.id} path={path} />
        <CanvasView path={path} onEditAsText={editAsText} />
      </div>
    );
  } else {
    body = (
      <>
        <ConflictBanner path={path} />
        <NoteEditor paneId={pane.id} path={path} header={<TitleField paneId={pane.id} path={path} />} />
      </>
    );
  }
  return (
    <div role="tabpanel" id={panelId(pane.id, path)} aria-labelledby={tabId(pane.id, path)} hidden={!active} className="kv-tabpanel">
      {body}
    </div>
  );
}

export function PaneView({ pane }: { pane: L.Pane }) {
  const c = useWorkspace();
  const active = useLayout((l) => l.activePane === pane.id);
  const keys = useStableKeys(pane.tabs);
  // Canvases the person chose to edit as text, while this pane is shown.
  const [asText, setAsText] = useState<ReadonlySet<string>>(() => new Set());
  const makeActive = () => {
    if (c.layout.get().activePane !== pane.id) c.layout.update((l) => L.focusPane(l, pane.id));
  };
  return (
    <section
      className={cn("kv-pane", active && "kv-pane--active")}
      aria-label={t("panels.pane.label", { n: pane.id.replace(/^p/, "") })}
      data-kv-region="pane"
      data-active={active || undefined}
      onFocus={makeActive}
      onPointerDown={makeActive}
    >
      <div className="kv-pane__bar">
        <div role="tablist" aria-label={t("panels.pane.openNotes")} className="kv-tabs">
          {pane.tabs.map((path, i) => (
            <Tab key={keys[i]} pane={pane} path={path} selected={path === pane.active} />
          ))}
        </div>
        <PaneButtons pane={pane} />
      </div>
      <div className="kv-pane__body">
        {pane.tabs.length === 0 ? (
          <EmptyPane />
        ) : (
          pane.tabs.map((path, i) => (
            <TabPanel
              key={keys[i]}
              pane={pane}
              path={path}
              asText={asText.has(path)}
              editAsText={() => setAsText((set) => new Set(set).add(path))}
            />
          ))
        )}
      </div>
    </section>
  );
}

/** The panes side by side, in the region "Notes". */
export function Panes() {
  const panes = useLayout((l) => l.panes);
  const several = panes.length > 1;
  return (
    <div className={cn("kv-panes", several && "kv-panes--several")} role="region" aria-label={t("panels.workspace.notes")}>
      {panes.map((pane) => (
        <PaneView key={pane.id} pane={pane} />
      ))}
    </div>
  );
}
