// Moving notes and folders by dragging their rows onto a folder or below the rows (the top level).
// Pointer events, not the browser's drag and drop, so it also works in desktop web views that never
// deliver drop events.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { FILE_DROP_EVENT, type FileDropDetail } from "@korvel/canvas";
import { refusal, type WorkspaceController } from "../controller";
import { dropTarget, type TreeRow } from "./fileTreeModel";

const START_DISTANCE_PX = 5;
const EDGE_PX = 24;
const SCROLL_STEP_PX = 10;
export const HOVER_OPEN_MS = 700;

export interface TreeDrag {
  /** The dragged row, once the drag started. */
  dragged: TreeRow | null;
  /** The folder it would go into ("" for the top level), or null for none. */
  target: string | null;
}

interface Options {
  controller: WorkspaceController;
  scroller: RefObject<HTMLElement | null>;
  /** The floating label that follows the pointer; moved directly, without drawing the tree again. */
  label: RefObject<HTMLElement | null>;
  rows: () => readonly TreeRow[];
  rowHeight: number;
  isOpen: (folder: string) => boolean;
  openFolder: (folder: string) => void;
}

interface Armed {
  row: TreeRow;
  x: number;
  y: number;
  started: boolean;
  target: string | null;
}

const ROW_SELECTOR = '[role="treeitem"]';

export function useTreeDrag(options: Options) {
  const [drag, setDrag] = useState<TreeDrag>({ dragged: null, target: null });
  const armed = useRef<Armed | null>(null);
  const hoverTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const suppressClick = useRef(false);
  const opts = useRef(options);
  opts.current = options;

  const stopHover = () => {
    clearTimeout(hoverTimer.current);
    hoverTimer.current = undefined;
  };

  const end = useCallback(() => {
    const was = armed.current;
    armed.current = null;
    stopHover();
    if (was?.started) {
      // The click that the release makes on the first row is not an activation.
      suppressClick.current = true;
      document.body.classList.remove("kv-dragging");
      setDrag({ dragged: null, target: null });
    }
  }, []);

  const setTarget = (a: Armed, target: string | null) => {
    if (target === a.target) return;
    a.target = target;
    stopHover();
    const o = opts.current;
    if (target && !o.isOpen(target)) hoverTimer.current = setTimeout(() => o.openFolder(target), HOVER_OPEN_MS);
    setDrag({ dragged: a.row, target });
  };

  /** The folder under the pointer, as the rules allow it. */
  const targetAt = (a: Armed, x: number, y: number): string | null => {
    const o = opts.current;
    const area = o.scroller.current;
    if (!area) return null;
    const box = area.getBoundingClientRect();
    if (x < box.left || x > box.right || y < box.top || y > box.bottom) return null;
    const el = document.elementFromPoint(x, y)?.closest(ROW_SELECTOR);
    const path = el instanceof HTMLElement && area.contains(el) ? el.dataset.path : undefined;
    if (path !== undefined) {
      const row = o.rows().find((r) => r.path === path);
      return row ? dropTarget(a.row, row.kind === "folder" ? row.path : row.parent) : null;
    }
    const rowsBottom = box.top + o.rows().length * o.rowHeight - area.scrollTop;
    // Below the last row is the top level; anywhere else between rows keeps what was there.
    return y >= rowsBottom ? dropTarget(a.row, "") : a.target;
  };

  useEffect(() => {
    const onMove = (e: PointerEvent) => {
      const a = armed.current;
      if (!a) return;
      if (!a.started) {
        if (Math.hypot(e.clientX - a.x, e.clientY - a.y) < START_DISTANCE_PX) return;
        a.started = true;
        document.body.classList.add("kv-dragging");
        window.getSelection()?.removeAllRanges();
        setDrag({ dragged: a.row, target: null });
      }
      const o = opts.current;
      const label = o.label.current;
      if (label) label.style.transform = `translate(${e.clientX + 14}px, ${e.clientY + 14}px)`;
      const area = o.scroller.current;
      if (area) {
        const box = area.getBoundingClientRect();
        if (e.clientX >= box.left && e.clientX <= box.right) {
          if (e.clientY >= box.top && e.clientY < box.top + EDGE_PX) area.scrollTop -= SCROLL_STEP_PX;
          else if (e.clientY <= box.bottom && e.clientY > box.bottom - EDGE_PX) area.scrollTop += SCROLL_STEP_PX;
        }
      }
      setTarget(a, targetAt(a, e.clientX, e.clientY));
    };

    const onUp = (e: PointerEvent) => {
      const a = armed.current;
      if (!a) return;
      if (!a.started) {
        armed.current = null;
        return;
      }
      const target = a.target;
      const row = a.row;
      end();
      const o = opts.current;
      if (target !== null) {
        void o.controller.moveInto(row.path, row.kind === "folder", target).then(refusal).then((refused) => {
          if (refused !== null) o.controller.notify(refused);
          else if (target !== "") o.openFolder(target);
        });
        return;
      }
      if (row.kind !== "file") return;
      const board = document.elementFromPoint(e.clientX, e.clientY)?.closest("[data-file-drop]");
      if (board) {
        board.dispatchEvent(
          new CustomEvent<FileDropDetail>(FILE_DROP_EVENT, { detail: { path: row.path, x: e.clientX, y: e.clientY }, bubbles: true }),
        );
      }
    };

    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !armed.current?.started) return;
      // Escape ends the drag and nothing else (not the search, not a dialog).
      e.preventDefault();
      e.stopPropagation();
      end();
    };

    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", end);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", end);
      window.removeEventListener("keydown", onKey, true);
      stopHover();
      document.body.classList.remove("kv-dragging");
    };
  }, [end]);

  /** A press on a row: arms a drag for a mouse or pen's primary button, not on a button in the row. */
  const onRowPointerDown = (row: TreeRow, e: ReactPointerEvent) => {
    suppressClick.current = false;
    if (e.pointerType === "touch" || e.button !== 0) return;
    if ((e.target as Element).closest("button")) return;
    armed.current = { row, x: e.clientX, y: e.clientY, started: false, target: null };
  };

  /** Whether a click is the end of a drag, and so not an activation. */
  const takeClick = (): boolean => {
    const skip = suppressClick.current;
    suppressClick.current = false;
    return skip;
  };

  return { drag, onRowPointerDown, takeClick };
}
