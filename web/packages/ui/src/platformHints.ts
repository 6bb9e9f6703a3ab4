/** The page runs under the window's floating buttons (set at start-up on a Mac desktop window). */
export function isMacDesktopOverlay(): boolean {
  return typeof document !== "undefined" && document.documentElement.getAttribute("data-titlebar") === "overlay";
}
