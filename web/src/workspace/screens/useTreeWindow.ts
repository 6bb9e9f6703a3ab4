// The file tree's scroll area and the rows in view: only those (and a few either side) are drawn,
// so a vault of tens of thousands of files scrolls smoothly.
import { useCallback, useRef, useState, type UIEvent } from "react";
import { useScrollFade } from "../../components/frame";

export const ROW_HEIGHT = 26;
const OVERSCAN = 8;

export function useTreeWindow() {
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });
  const fade = useScrollFade();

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

  const onScroll = (e: UIEvent<HTMLDivElement>) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight });

  /** Scrolls just far enough to show the row; false while the scroll area is not in the page. */
  const scrollToRow = (index: number): boolean => {
    const area = scroller.current;
    if (!area) return false;
    let top = area.scrollTop;
    if (index * ROW_HEIGHT < top) top = index * ROW_HEIGHT;
    else if ((index + 1) * ROW_HEIGHT > top + area.clientHeight) top = (index + 1) * ROW_HEIGHT - area.clientHeight;
    if (top !== area.scrollTop) {
      area.scrollTop = top;
      setView({ top: area.scrollTop, height: area.clientHeight });
    }
    return true;
  };

  /** The indexes of the rows to draw: those in view, and `keep` (the tab stop) wherever it is, so Tab always finds it. */
  const drawn = (count: number, keep: number): number[] => {
    const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(count, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
    const out: number[] = [];
    if (keep >= 0 && keep < first) out.push(keep);
    for (let i = first; i < last; i++) out.push(i);
    if (keep >= last) out.push(keep);
    return out;
  };

  return { scroller, scrollArea, onScroll, scrollToRow, drawn };
}
