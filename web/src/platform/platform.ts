/** True exactly in the desktop build; fixed when the bundle is built, never detected at run time. */
export const isDesktop: boolean = import.meta.env.KORVEL_PLATFORM === "desktop";

const MAC_UA = /Macintosh|Mac OS X/;

interface NavigatorLike {
  userAgent: string;
  maxTouchPoints?: number;
  userAgentData?: { platform?: string };
}

/** Whether the navigator reports an Apple computer (a tablet asking for desktop sites does not count). */
export function isMac(nav: NavigatorLike = globalThis.navigator): boolean {
  if (!nav) return false;
  const platform = nav.userAgentData?.platform;
  if (typeof platform === "string") return platform === "macOS";
  return MAC_UA.test(nav.userAgent) && !/iPhone|iPad|iPod/.test(nav.userAgent) && (nav.maxTouchPoints ?? 0) <= 1;
}

/** Marks an element whose bare area moves a window that has no title bar. */
export const DRAG_REGION_ATTRIBUTE = "data-webview-drag-region";

/** The desktop window has no title bar of its own on a Mac: the page runs to the top edge. */
export function overlayTitleBar(userAgent: string = globalThis.navigator?.userAgent ?? ""): boolean {
  return isDesktop && MAC_UA.test(userAgent);
}

export type DesktopSystem = "windows" | "mac" | "linux";

/** The system the desktop program runs on, for the names of its places ("Explorer", "Finder", file manager). */
export function desktopSystem(userAgent: string = globalThis.navigator?.userAgent ?? ""): DesktopSystem {
  if (/Windows/.test(userAgent)) return "windows";
  if (MAC_UA.test(userAgent)) return "mac";
  return "linux";
}
