import { DRAG_REGION_ATTRIBUTE, overlayTitleBar } from "../platform/platform";

/** Attributes for an element whose bare area moves the window (only where the window has no title bar). */
export function dragRegion(): Record<string, string> {
  return overlayTitleBar() ? { [DRAG_REGION_ATTRIBUTE]: "" } : {};
}

/** A strip across the top by which a window without a title bar can be moved, for pages without a header. */
export function WindowDragStrip() {
  if (!overlayTitleBar()) return null;
  return (
    <div
      aria-hidden="true"
      {...dragRegion()}
      style={{ position: "fixed", top: 0, left: 0, right: 0, height: 36, zIndex: 30 }}
    />
  );
}
