// The file tree's one tab stop and the row keyboard focus moves to: the row last focused, else the
// active file's, else the first. A row scrolled out of view is drawn again before it takes focus.
import { useLayoutEffect, useRef, useState } from "react";
import type { TreeRow } from "./fileTreeModel";

export const rowId = (path: string) => `tree-${encodeURIComponent(path)}`;

export function useTreeFocus(
  rows: readonly TreeRow[],
  indexOf: ReadonlyMap<string, number>,
  activeFile: string | null,
  scrollToRow: (index: number) => boolean,
) {
  const [focused, setFocused] = useState<string | null>(null);
  const pendingFocus = useRef<string | null>(null);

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
    if (!row || !scrollToRow(index)) return;
    pendingFocus.current = row.path;
    setFocused(row.path);
  };

  return { tabStop, setFocused, focusRow };
}
