// The file tree as data: folders exist only through the files in them, so the tree is built from the
// vault's paths; the visible rows are listed depth first for the open folders only, and a dragged row
// is allowed onto a folder by the rules here. Nothing here knows the view.
import { isHidden, noteTitle } from "@korvel/core";

export type RowKind = "file" | "folder" | "new-folder";

export interface TreeRow {
  kind: RowKind;
  path: string;
  /** A folder's own name, a file's note title; empty for the new-folder row. */
  name: string;
  /** 1 at the top level. */
  depth: number;
  /** The folder holding the row; "" at the top level. */
  parent: string;
}

/** The last segment of a new-folder row's path: no file name can hold U+0000. */
export const NEW_FOLDER_SEGMENT = "\u0000new-folder";

interface FolderNode {
  path: string;
  name: string;
  folders: Map<string, FolderNode>;
  files: string[];
  /** Sorted on first listing; a tree is rebuilt whenever the paths change. */
  sorted?: { folders: FolderNode[]; files: { path: string; title: string }[] };
}

export interface FileTree {
  root: FolderNode;
  /** Whether any row exists at all. */
  empty: boolean;
}

// Case and accents do not count (base letters only), and digit runs compare as numbers.
const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
export const compareNames = (a: string, b: string): number => collator.compare(a, b);

const folderNode = (path: string, name: string): FolderNode => ({ path, name, folders: new Map(), files: [] });

/** The tree of the vault's paths, without hidden ones. */
export function buildTree(paths: readonly string[]): FileTree {
  const root = folderNode("", "");
  let empty = true;
  for (const path of paths) {
    if (isHidden(path)) continue;
    empty = false;
    let node = root;
    let start = 0;
    for (let slash = path.indexOf("/"); slash >= 0; slash = path.indexOf("/", start)) {
      const name = path.slice(start, slash);
      let child = node.folders.get(name);
      if (!child) {
        child = folderNode(path.slice(0, slash), name);
        node.folders.set(name, child);
      }
      node = child;
      start = slash + 1;
    }
    node.files.push(path);
  }
  return { root, empty };
}

function sortedOf(node: FolderNode): NonNullable<FolderNode["sorted"]> {
  if (!node.sorted) {
    node.sorted = {
      folders: [...node.folders.values()].sort((a, b) => compareNames(a.name, b.name)),
      files: node.files.map((path) => ({ path, title: noteTitle(path) })).sort((a, b) => compareNames(a.title, b.title)),
    };
  }
  return node.sorted;
}

/** The rows shown: at each level its folders, each followed (when open) by its new-folder row and its own rows, then its files. */
export function treeRows(tree: FileTree, open: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (node: FolderNode, depth: number) => {
    const { folders, files } = sortedOf(node);
    for (const folder of folders) {
      rows.push({ kind: "folder", path: folder.path, name: folder.name, depth, parent: node.path });
      if (!open.has(folder.path)) continue;
      rows.push({ kind: "new-folder", path: `${folder.path}/${NEW_FOLDER_SEGMENT}`, name: "", depth: depth + 1, parent: folder.path });
      walk(folder, depth + 1);
    }
    for (const file of files) rows.push({ kind: "file", path: file.path, name: file.title, depth, parent: node.path });
  };
  walk(tree.root, 1);
  return rows;
}

/** The folders above a path, outermost first: "A/B/c.md" gives "A" and "A/B". */
export function ancestors(path: string): string[] {
  const out: string[] = [];
  for (let slash = path.indexOf("/"); slash >= 0; slash = path.indexOf("/", slash + 1)) out.push(path.slice(0, slash));
  return out;
}

/** The folder a row stands for as a drop place: a folder row itself, any other row its parent. */
export function rowFolder(row: TreeRow): string {
  return row.kind === "folder" ? row.path : row.parent;
}

/**
 * Where a dragged row may go: the folder, or null when it would go into itself or one of its own
 * subfolders, or stay where it is.
 */
export function dropTarget(dragged: TreeRow, folder: string | null): string | null {
  if (folder === null || folder === dragged.parent) return null;
  if (dragged.kind === "folder" && (folder === dragged.path || folder.startsWith(dragged.path + "/"))) return null;
  return folder;
}

export type AccessMark = "private" | "restricted";

/** How folders are keyed for their access marks: one Unicode form, lower case. */
export const markKey = (path: string): string => path.normalize("NFC").toLowerCase();

/** The marks of a workspace vault's restrictions. */
export function accessMarks(items: readonly { folder: string; private: boolean }[]): Map<string, AccessMark> {
  return new Map(items.map((item) => [markKey(item.folder), item.private ? "private" : "restricted"]));
}
