// The application sidebar's width: dragged or stepped on its right edge, remembered on this device.
import { useCallback, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactElement } from "react";
import { t } from "../../lib/messages";
import { storageGet, storageSet } from "../../lib/storage";

export const SIDEBAR_MIN = 200;
export const SIDEBAR_MAX = 400;
export const SIDEBAR_DEFAULT = 240;
export const SIDEBAR_WIDTH_KEY = "korvel.sidebarWidth";
const STEP = 16;
const BIG_STEP = 40;

export function clampWidth(width: number): number {
  return Math.round(Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, width)));
}

/** The remembered width; anything that is not a positive number gives the default. */
export function storedWidth(text: string | undefined): number {
  const n = text === undefined || text.trim() === "" ? NaN : Number(text);
  return Number.isFinite(n) && n > 0 ? clampWidth(n) : SIDEBAR_DEFAULT;
}

/** The width a key on the edge asks for, or null for a key the edge does not handle. */
export function widthForKey(width: number, key: string, shift: boolean): number | null {
  switch (key) {
    case "ArrowLeft":
      return clampWidth(width - (shift ? BIG_STEP : STEP));
    case "ArrowRight":
      return clampWidth(width + (shift ? BIG_STEP : STEP));
    case "Home":
      return SIDEBAR_MIN;
    case "End":
      return SIDEBAR_MAX;
    default:
      return null;
  }
}

export interface SidebarWidth {
  width: number;
  /** The separator on the sidebar's right edge. */
  edge: ReactElement;
}

/** The width and its resize edge. Blocked storage keeps the width until the page reloads. */
export function useSidebarWidth(): SidebarWidth {
  const [width, setWidth] = useState(() => storedWidth(storageGet(SIDEBAR_WIDTH_KEY)));
  const drag = useRef<{ startX: number; startWidth: number; width: number } | null>(null);

  const keep = useCallback((next: number) => {
    setWidth(next);
    storageSet(SIDEBAR_WIDTH_KEY, String(next));
  }, []);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { startX: e.clientX, startWidth: width, width };
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    d.width = clampWidth(d.startWidth + e.clientX - d.startX);
    setWidth(d.width);
  };
  const onPointerUp = () => {
    const d = drag.current;
    drag.current = null;
    if (d && d.width !== d.startWidth) keep(d.width);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const next = widthForKey(width, e.key, e.shiftKey);
    if (next === null) return;
    e.preventDefault();
    keep(next);
  };

  const edge = (
    <div
      className="kv-sidebar-edge"
      role="separator"
      aria-orientation="vertical"
      aria-label={t("shell.resizeSidebar")}
      aria-valuemin={SIDEBAR_MIN}
      aria-valuemax={SIDEBAR_MAX}
      aria-valuenow={width}
      tabIndex={0}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onDoubleClick={() => keep(SIDEBAR_DEFAULT)}
      onKeyDown={onKeyDown}
    />
  );
  return { width, edge };
}
