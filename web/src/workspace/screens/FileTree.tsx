// The vault's files as an accessible tree: one tab stop, arrow keys to move, Enter and Space to
// open, F2 and Delete for the dialogs, a right-click menu per row, and rows dragged onto folders.
// Only the rows in view are drawn, so a vault of tens of thousands of files scrolls smoothly.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, Icon, cn } from "@korvel/ui";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger, useScrollFade } from "../../components/frame";
import { t } from "../../lib/messages";
import { hasDialog } from "../WorkspaceDialogs";
import type { WorkspaceController } from "../controller";
import { useLayout, useVaultState, useWorkspace } from "../context";
import * as L from "../layout";
import { restrictionsQuery, useCloudVault } from "./cloud";
import {
  accessMarks, ancestors, buildTree, markKey, treeRows, type AccessMark, type TreeRow,
} from "./fileTreeModel";
import { useTreeDrag } from "./useTreeDrag";

export const ROW_HEIGHT = 26;
const OVERSCAN = 8;
const INDENT_PX = 16;

export const rowId = (path: string) => `tree-${encodeURIComponent(path)}`;

const isNoteFile = (path: string) => /\.md$/i.test(path);

function useAccessMarks(shared: boolean): Map<string, AccessMark> | null {
  const remote = useWorkspace().session.remoteVaultId;
  const restrictions = useQuery({ ...restrictionsQuery(remote ?? ""), enabled: shared && remote !== null });
  return useMemo(() => (restrictions.data ? accessMarks(restrictions.data) : null), [restrictions.data]);
}

/** The entries of a row's right-click menu, in their order. */
function RowMenu({ row, c, cloud }: { row: TreeRow; c: WorkspaceController; cloud: { shared: boolean; personal: boolean } }) {
  const folder = row.kind === "folder";
  const items = [];
  if (folder) {
    items.push(
      <ContextMenuItem key="note" icon={<Icon name="plus" />} onSelect={() => void c.newNote(row.path)}>
        {t("panels.tree.newNoteInFolder")}
      </ContextMenuItem>,
      <ContextMenuItem key="template" icon={<Icon name="newFromTemplate" />} onSelect={() => c.openDialog({ kind: "template", mode: "new", folder: row.path })}>
        {t("panels.tree.newFromTemplateInFolder")}
      </ContextMenuItem>,
      <ContextMenuItem key="folder" icon={<Icon name="folderPlus" />} onSelect={() => c.openDialog({ kind: "new-folder", parent: row.path })}>
        {t("panels.tree.newFolderInFolder")}
      </ContextMenuItem>,
      <ContextMenuItem key="canvas" icon={<Icon name="canvas" />} onSelect={() => void c.newCanvas(row.path)}>
        {t("canvas.newInFolder")}
      </ContextMenuItem>,
      <ContextMenuSeparator key="sep" />,
    );
  }
  items.push(
    <ContextMenuItem key="rename" icon={<Icon name="edit" />} hint={t("panels.tree.renameKey")} onSelect={() => c.openDialog({ kind: "rename", path: row.path, folder })}>
      {t("panels.tree.rename")}
    </ContextMenuItem>,
  );
  if (!folder) {
    items.push(
      <ContextMenuItem key="duplicate" icon={<Icon name="copy" />} onSelect={() => void c.duplicate(row.path)}>
        {t("panels.tree.duplicate")}
      </ContextMenuItem>,
    );
  }
  items.push(
    <ContextMenuItem key="delete" icon={<Icon name="trash" />} hint={t("panels.tree.deleteKey")} onSelect={() => c.openDialog({ kind: "delete", path: row.path, folder })}>
      {t("panels.tree.delete")}
    </ContextMenuItem>,
  );
  if (!folder && isNoteFile(row.path)) {
    items.push(
      <ContextMenuItem key="template-save" icon={<Icon name="saveTemplate" />} onSelect={() => void c.saveAsTemplate(row.path)}>
        {t("panels.command.save-as-template")}
      </ContextMenuItem>,
    );
  }
  // Entries whose dialog this build does not have yet are left out rather than doing nothing.
  const shareKind = cloud.shared ? "access" : "share";
  if (!folder && isNoteFile(row.path) && (cloud.shared || cloud.personal) && hasDialog(shareKind)) {
    items.push(
      <ContextMenuItem
        key="share"
        icon={<Icon name="users" />}
        onSelect={() => c.openDialog(cloud.shared ? { kind: "access", path: row.path, folder: false } : { kind: "share", path: row.path })}
      >
        {t("panels.tree.share")}
      </ContextMenuItem>,
    );
  }
  if (!folder && c.remote && hasDialog("history")) {
    items.push(
      <ContextMenuItem key="history" icon={<Icon name="calendar" />} onSelect={() => c.openDialog({ kind: "history", path: row.path })}>
        {t("panels.tree.history")}
      </ContextMenuItem>,
    );
  }
  if (cloud.shared && hasDialog("access")) {
    items.push(
      <ContextMenuItem key="access" icon={<Icon name="lock" />} onSelect={() => c.openDialog({ kind: "access", path: row.path, folder })}>
        {t("access.tree.access")}
      </ContextMenuItem>,
    );
  }
  return <>{items}</>;
}

function Mark({ mark }: { mark: AccessMark }) {
  const title = t(mark === "private" ? "access.tree.private" : "access.tree.restricted");
  return (
    <span className="kv-tree__mark" title={title} role="img" aria-label={title}>
      <Icon name={mark === "private" ? "lock" : "users"} size={13} />
    </span>
  );
}

export function FileTree() {
  const c = useWorkspace();
  const paths = useVaultState((s) => s.paths);
  const activeFile = useLayout(L.activeFile);
  const cloud = useCloudVault();
  const marks = useAccessMarks(cloud.shared);
  const tree = useMemo(() => buildTree(paths), [paths]);
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set(activeFile ? ancestors(activeFile) : []));
  const rows = useMemo(() => treeRows(tree, open), [tree, open]);
  const indexOf = useMemo(() => new Map(rows.map((r, i) => [r.path, i])), [rows]);
  const [focused, setFocused] = useState<string | null>(null);
  const [menuRow, setMenuRow] = useState<TreeRow | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const label = useRef<HTMLDivElement>(null);
  const pendingFocus = useRef<string | null>(null);
  const [view, setView] = useState({ top: 0, height: 600 });
  const fade = useScrollFade();

  // Every folder above the active file opens; the others keep their state.
  useEffect(() => {
    if (!activeFile) return;
    setOpen((o) => {
      const up = ancestors(activeFile).filter((f) => !o.has(f));
      return up.length === 0 ? o : new Set([...o, ...up]);
    });
  }, [activeFile]);

  const openFolder = useCallback((folder: string) => setOpen((o) => (o.has(folder) ? o : new Set([...o, folder]))), []);
  const toggle = (folder: string) =>
    setOpen((o) => {
      const next = new Set(o);
      if (!next.delete(folder)) next.add(folder);
      return next;
    });

  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const openRef = useRef(open);
  openRef.current = open;
  const { drag, onRowPointerDown, takeClick } = useTreeDrag({
    controller: c,
    scroller,
    label,
    rows: () => rowsRef.current,
    rowHeight: ROW_HEIGHT,
    isOpen: (folder) => openRef.current.has(folder),
    openFolder,
  });

  // The scroll area, measured for the rows in view and given its fade, whenever it is in the page.
  const scrollArea = useCallback(
    (area: HTMLDivElement | null) => {
      scroller.current = area;
      if (!area) return;
      const measure = () => setView({ top: area.scrollTop, height: area.clientHeight });
      measure();
      const sizes = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
      sizes?.observe(area);
      const stopFade = fade(area);
      return () => {
        sizes?.disconnect();
        stopFade?.();
        scroller.current = null;
      };
    },
    [fade],
  );

  // Focus goes to a row once it is drawn.
  useLayoutEffect(() => {
    const path = pendingFocus.current;
    if (path === null) return;
    const el = document.getElementById(rowId(path));
    if (el) {
      pendingFocus.current = null;
      el.focus({ preventScroll: true });
    }
  });

  const tabStop =
    (focused !== null && indexOf.has(focused) && focused) ||
    (activeFile !== null && indexOf.has(activeFile) && activeFile) ||
    rows[0]?.path ||
    null;

  const focusRow = (index: number) => {
    const row = rows[index];
    const area = scroller.current;
    if (!row || !area) return;
    let top = area.scrollTop;
    if (index * ROW_HEIGHT < top) top = index * ROW_HEIGHT;
    else if ((index + 1) * ROW_HEIGHT > top + area.clientHeight) top = (index + 1) * ROW_HEIGHT - area.clientHeight;
    if (top !== area.scrollTop) {
      area.scrollTop = top;
      setView({ top: area.scrollTop, height: area.clientHeight });
    }
    pendingFocus.current = row.path;
    setFocused(row.path);
  };

  const activate = (row: TreeRow, focusEditor: boolean) => {
    if (row.kind === "folder") toggle(row.path);
    else if (row.kind === "new-folder") c.openDialog({ kind: "new-folder", parent: row.parent });
    else c.open(row.path, { focus: focusEditor });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const el = (e.target as Element).closest('[role="treeitem"]');
    const path = el instanceof HTMLElement ? el.dataset.path : undefined;
    const at = path === undefined ? -1 : (indexOf.get(path) ?? -1);
    const row = rows[at];
    if (!row) return;
    switch (e.key) {
      case "ArrowDown":
        focusRow(Math.min(at + 1, rows.length - 1));
        break;
      case "ArrowUp":
        focusRow(Math.max(at - 1, 0));
        break;
      case "Home":
        focusRow(0);
        break;
      case "End":
        focusRow(rows.length - 1);
        break;
      case "ArrowRight":
        if (row.kind !== "folder") return;
        if (!open.has(row.path)) toggle(row.path);
        // The first child after the new-folder row, when the folder has any.
        else if (rows[at + 2]?.parent === row.path) focusRow(at + 2);
        break;
      case "ArrowLeft":
        if (row.kind === "folder" && open.has(row.path)) toggle(row.path);
        else if (row.parent !== "") focusRow(indexOf.get(row.parent) ?? at);
        break;
      case "Enter":
        activate(row, true);
        break;
      case " ":
        activate(row, false);
        break;
      case "F2":
        if (row.kind === "new-folder") return;
        c.openDialog({ kind: "rename", path: row.path, folder: row.kind === "folder" });
        break;
      case "Delete":
        if (row.kind === "new-folder") return;
        c.openDialog({ kind: "delete", path: row.path, folder: row.kind === "folder" });
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  };

  const onRowClick = (row: TreeRow, e: MouseEvent) => {
    if (takeClick()) return;
    e.preventDefault();
    setFocused(row.path);
    activate(row, false);
  };

  if (tree.empty) {
    return (
      <div className="kv-tree kv-tree--empty">
        <p>{t("panels.tree.empty")}</p>
        {hasDialog("import") && (
          <Button variant="link" onClick={() => c.openDialog({ kind: "import" })}>
            {t("panels.tree.import")}
          </Button>
        )}
      </div>
    );
  }

  // The rows in view, and the tab stop's row wherever it is, so Tab always finds it.
  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
  const drawn: number[] = [];
  const stopIndex = tabStop === null ? -1 : (indexOf.get(tabStop) ?? -1);
  if (stopIndex >= 0 && stopIndex < first) drawn.push(stopIndex);
  for (let i = first; i < last; i++) drawn.push(i);
  if (stopIndex >= last) drawn.push(stopIndex);

  const dragged = drag.dragged;
  const inside = (path: string, folder: string) => path === folder || path.startsWith(folder + "/");
  const dropLabel =
    dragged === null
      ? null
      : drag.target === null
        ? dragged.name || dragged.path
        : drag.target === ""
          ? t("panels.tree.moveToTop")
          : t("panels.tree.moveTo", { folder: drag.target });

  return (
    <div className={cn("kv-tree", dragged && drag.target === "" && "kv-tree--drop-top")}>
      <ContextMenu onOpenChange={(isOpen) => !isOpen && setMenuRow(null)}>
        <ContextMenuTrigger asChild>
          <div
            ref={scrollArea}
            className="kv-tree__scroll"
            onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}
            onContextMenu={(e) => {
              // Only rows have a menu.
              if (!(e.target as Element).closest('[role="treeitem"]')) e.preventDefault();
            }}
          >
            <div role="tree" aria-label={t("panels.tree.label")} className="kv-tree__rows" style={{ height: rows.length * ROW_HEIGHT }} onKeyDown={onKeyDown}>
              {drawn.map((i) => {
                const row = rows[i]!;
                const folder = row.kind === "folder";
                const mark = marks?.get(markKey(row.path));
                const isOpen = folder && open.has(row.path);
                return (
                  <div
                    key={row.path}
                    id={rowId(row.path)}
                    data-path={row.path}
                    role="treeitem"
                    aria-level={row.depth}
                    aria-selected={row.path === activeFile}
                    aria-expanded={folder ? isOpen : undefined}
                    tabIndex={row.path === tabStop ? 0 : -1}
                    title={row.kind === "new-folder" ? undefined : row.path}
                    className={cn(
                      "kv-tree__row",
                      `kv-tree__row--${row.kind}`,
                      row.path === activeFile && "kv-tree__row--active",
                      dragged && inside(row.path, dragged.path) && "kv-tree__row--dragged",
                      dragged && drag.target && row.path === drag.target && "kv-tree__row--target",
                      dragged && drag.target && row.path.startsWith(drag.target + "/") && "kv-tree__row--in-target",
                    )}
                    style={{ top: i * ROW_HEIGHT, paddingLeft: (row.depth - 1) * INDENT_PX + 4 }}
                    onFocus={() => setFocused(row.path)}
                    // The New folder row is an action, not a file: it is not dragged.
                    onPointerDown={row.kind === "new-folder" ? undefined : (e) => onRowPointerDown(row, e)}
                    onClick={(e) => onRowClick(row, e)}
                    onContextMenu={() => setMenuRow(row.kind === "new-folder" ? null : row)}
                  >
                    <span className="kv-tree__chevron" aria-hidden="true">
                      {folder && <Icon name={isOpen ? "chevronDown" : "chevronRight"} size={14} />}
                    </span>
                    <Icon name={folder ? "folder" : row.kind === "new-folder" ? "folderPlus" : "file"} size={15} className="kv-tree__icon" />
                    <span className="kv-tree__name">{row.kind === "new-folder" ? t("panels.tree.newFolder") : row.name}</span>
                    {mark && <Mark mark={mark} />}
                    {folder && (
                      <button
                        type="button"
                        className="kv-tree__add"
                        tabIndex={-1}
                        aria-hidden="true"
                        title={t("panels.tree.newNoteInFolder")}
                        onClick={(e) => {
                          e.stopPropagation();
                          void c.newNote(row.path);
                        }}
                      >
                        <Icon name="plus" size={13} />
                      </button>
                    )}
                  </div>
                );
              })}
            </div>
          </div>
        </ContextMenuTrigger>
        {menuRow && (
          <ContextMenuContent>
            <RowMenu row={menuRow} c={c} cloud={cloud} />
          </ContextMenuContent>
        )}
      </ContextMenu>
      {dragged && (
        <>
          <div className="kv-tree__drop-label" role="status">
            {dropLabel}
          </div>
          <div ref={label} className="kv-tree__drag-label" aria-hidden="true">
            {dragged.name || dragged.path}
          </div>
        </>
      )}
    </div>
  );
}
