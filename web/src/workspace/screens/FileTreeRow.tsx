// One drawn row of the file tree: a note, a folder or a folder's New folder action, placed at its
// index in the full list, with its access mark and its look while rows are dragged.
import type { MouseEvent, PointerEvent } from "react";
import { Icon, cn } from "@korvel/ui";
import { t } from "../../lib/messages";
import type { AccessMark, TreeRow } from "./fileTreeModel";
import type { TreeDrag } from "./useTreeDrag";
import { ROW_HEIGHT } from "./useTreeWindow";
import { rowId } from "./useTreeFocus";

const INDENT_PX = 16;

const inside = (path: string, folder: string) => path === folder || path.startsWith(folder + "/");

function Mark({ mark }: { mark: AccessMark }) {
  const title = t(mark === "private" ? "access.tree.private" : "access.tree.restricted");
  return (
    <span className="kv-tree__mark" title={title} role="img" aria-label={title}>
      <Icon name={mark === "private" ? "lock" : "users"} size={13} />
    </span>
  );
}

interface RowProps {
  row: TreeRow;
  index: number;
  active: boolean;
  isOpen: boolean;
  tabStop: boolean;
  mark: AccessMark | undefined;
  drag: TreeDrag;
  onFocus: () => void;
  onPointerDown: (e: PointerEvent) => void;
  onClick: (e: MouseEvent) => void;
  onContextMenu: () => void;
  onNewNote: () => void;
}

export function FileTreeRow({ row, index, active, isOpen, tabStop, mark, drag, onFocus, onPointerDown, onClick, onContextMenu, onNewNote }: RowProps) {
  const folder = row.kind === "folder";
  const { dragged, target } = drag;
  return (
    <div
      id={rowId(row.path)}
      data-path={row.path}
      role="treeitem"
      aria-level={row.depth}
      aria-selected={active}
      aria-expanded={folder ? isOpen : undefined}
      tabIndex={tabStop ? 0 : -1}
      title={row.kind === "new-folder" ? undefined : row.path}
      className={cn(
        "kv-tree__row",
        `kv-tree__row--${row.kind}`,
        active && "kv-tree__row--active",
        dragged && inside(row.path, dragged.path) && "kv-tree__row--dragged",
        dragged && target && row.path === target && "kv-tree__row--target",
        dragged && target && row.path.startsWith(target + "/") && "kv-tree__row--in-target",
      )}
      style={{ top: index * ROW_HEIGHT, paddingLeft: (row.depth - 1) * INDENT_PX + 4 }}
      onFocus={onFocus}
      // The New folder row is an action, not a file: it is not dragged.
      onPointerDown={row.kind === "new-folder" ? undefined : onPointerDown}
      onClick={onClick}
      onContextMenu={onContextMenu}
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
            onNewNote();
          }}
        >
          <Icon name="plus" size={13} />
        </button>
      )}
    </div>
  );
}
