// The file tree's keys: arrows, Home and End move, Right and Left open, close and climb, Enter and
// Space open, F2 and Delete ask for the dialogs.
import type { KeyboardEvent } from "react";
import type { WorkspaceController } from "../controller";
import type { TreeRow } from "./fileTreeModel";

interface TreeKeys {
  rows: readonly TreeRow[];
  indexOf: ReadonlyMap<string, number>;
  open: ReadonlySet<string>;
  toggle: (folder: string) => void;
  focusRow: (index: number) => void;
  activate: (row: TreeRow, focusEditor: boolean) => void;
  controller: WorkspaceController;
}

export function treeKeyHandler({ rows, indexOf, open, toggle, focusRow, activate, controller: c }: TreeKeys) {
  return (e: KeyboardEvent<HTMLDivElement>) => {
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
}
