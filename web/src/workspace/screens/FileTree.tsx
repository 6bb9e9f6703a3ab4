// The vault's files as an accessible tree: one tab stop, arrow keys to move, Enter and Space to
// open, F2 and Delete for the dialogs, a right-click menu per row, and rows dragged onto folders.
// Only the rows in view are drawn, so a vault of tens of thousands of files scrolls smoothly.
import { useMemo, useRef, useState, type MouseEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, cn } from "@korvel/ui";
import { ContextMenu, ContextMenuContent, ContextMenuTrigger } from "../../components/frame";
import { t } from "../../lib/messages";
import { hasDialog } from "../WorkspaceDialogs";
import { useLayout, useVaultState, useWorkspace } from "../context";
import * as L from "../layout";
import { restrictionsQuery, useCloudVault } from "./cloud";
import { accessMarks, buildTree, markKey, treeRows, type AccessMark, type TreeRow } from "./fileTreeModel";
import { RowMenu } from "./FileTreeMenu";
import { FileTreeRow } from "./FileTreeRow";
import { treeKeyHandler } from "./treeKeys";
import { useTreeDrag } from "./useTreeDrag";
import { useTreeFocus } from "./useTreeFocus";
import { useTreeFolders } from "./useTreeFolders";
import { ROW_HEIGHT, useTreeWindow } from "./useTreeWindow";

function useAccessMarks(shared: boolean): Map<string, AccessMark> | null {
  const remote = useWorkspace().session.remoteVaultId;
  const restrictions = useQuery({ ...restrictionsQuery(remote ?? ""), enabled: shared && remote !== null });
  return useMemo(() => (restrictions.data ? accessMarks(restrictions.data) : null), [restrictions.data]);
}

export function FileTree() {
  const c = useWorkspace();
  const paths = useVaultState((s) => s.paths);
  const activeFile = useLayout(L.activeFile);
  const cloud = useCloudVault();
  const marks = useAccessMarks(cloud.shared);
  const tree = useMemo(() => buildTree(paths), [paths]);
  const { open, openFolder, toggle } = useTreeFolders(activeFile);
  const rows = useMemo(() => treeRows(tree, open), [tree, open]);
  const indexOf = useMemo(() => new Map(rows.map((r, i) => [r.path, i])), [rows]);
  const [menuRow, setMenuRow] = useState<TreeRow | null>(null);
  const label = useRef<HTMLDivElement>(null);
  const view = useTreeWindow();
  const { tabStop, setFocused, focusRow } = useTreeFocus(rows, indexOf, activeFile, view.scrollToRow);

  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const openRef = useRef(open);
  openRef.current = open;
  const { drag, onRowPointerDown, takeClick } = useTreeDrag({
    controller: c,
    scroller: view.scroller,
    label,
    rows: () => rowsRef.current,
    rowHeight: ROW_HEIGHT,
    isOpen: (folder) => openRef.current.has(folder),
    openFolder,
  });

  const activate = (row: TreeRow, focusEditor: boolean) => {
    if (row.kind === "folder") toggle(row.path);
    else if (row.kind === "new-folder") c.openDialog({ kind: "new-folder", parent: row.parent });
    else c.open(row.path, { focus: focusEditor });
  };
  const onKeyDown = treeKeyHandler({ rows, indexOf, open, toggle, focusRow, activate, controller: c });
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

  const drawn = view.drawn(rows.length, tabStop === null ? -1 : (indexOf.get(tabStop) ?? -1));
  const dragged = drag.dragged;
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
            ref={view.scrollArea}
            className="kv-tree__scroll"
            onScroll={view.onScroll}
            onContextMenu={(e) => {
              // Only rows have a menu.
              if (!(e.target as Element).closest('[role="treeitem"]')) e.preventDefault();
            }}
          >
            <div role="tree" aria-label={t("panels.tree.label")} className="kv-tree__rows" style={{ height: rows.length * ROW_HEIGHT }} onKeyDown={onKeyDown}>
              {drawn.map((i) => {
                const row = rows[i]!;
                return (
                  <FileTreeRow
                    key={row.path}
                    row={row}
                    index={i}
                    active={row.path === activeFile}
                    isOpen={row.kind === "folder" && open.has(row.path)}
                    tabStop={row.path === tabStop}
                    mark={marks?.get(markKey(row.path))}
                    drag={drag}
                    onFocus={() => setFocused(row.path)}
                    onPointerDown={(e) => onRowPointerDown(row, e)}
                    onClick={(e) => onRowClick(row, e)}
                    onContextMenu={() => setMenuRow(row.kind === "new-folder" ? null : row)}
                    onNewNote={() => void c.newNote(row.path)}
                  />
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
