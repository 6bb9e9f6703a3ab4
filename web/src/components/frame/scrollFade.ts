// A fade at the top and bottom of a scrolling list while more lies beyond that edge.
import { useCallback } from "react";

const EDGE_PX = 1;

/**
 * Sets data-fade-top and data-fade-bottom, and publishes the list's padding for the style sheet.
 * Writes only what differs from what the list already has: each write restyles the list.
 */
export function updateScrollFade(list: HTMLElement): void {
  // Everything read before anything is written, so that no read waits for the page to be restyled.
  const top = list.scrollTop > EDGE_PX;
  const bottom = list.scrollHeight - list.clientHeight - list.scrollTop > EDGE_PX;
  const { paddingTop, paddingBottom } = getComputedStyle(list);
  if (list.hasAttribute("data-fade-top") !== top) list.toggleAttribute("data-fade-top", top);
  if (list.hasAttribute("data-fade-bottom") !== bottom) list.toggleAttribute("data-fade-bottom", bottom);
  if (list.style.getPropertyValue("--kv-fade-pad-top") !== paddingTop) list.style.setProperty("--kv-fade-pad-top", paddingTop);
  if (list.style.getPropertyValue("--kv-fade-pad-bottom") !== paddingBottom) list.style.setProperty("--kv-fade-pad-bottom", paddingBottom);
}

/**
 * Keeps a list's fade up to date: on scroll, and when the list or any of its children changes size,
 * comes or goes. The list's size and scroll height are read where the browser has just laid it out
 * (a size observer's report, which also comes for children newly watched), never right after the
 * children changed: a read there forces the layout inside the script that added them, ahead of the
 * frame, and the fade written after it restyles what was just laid out. Answers the function that
 * stops it.
 */
export function attachScrollFade(list: HTMLElement): () => void {
  const update = () => updateScrollFade(list);
  list.addEventListener("scroll", update, { passive: true });
  const sizes = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
  // Watched afresh, every element reports its size once the page is next laid out.
  const watchChildren = () => {
    if (!sizes) return update();
    sizes.disconnect();
    sizes.observe(list);
    for (const child of list.children) sizes.observe(child);
  };
  watchChildren();
  const children = typeof MutationObserver === "function" ? new MutationObserver(watchChildren) : null;
  children?.observe(list, { childList: true });
  return () => {
    list.removeEventListener("scroll", update);
    sizes?.disconnect();
    children?.disconnect();
  };
}

/** A ref for a scrolling list that gives it the fade for as long as it is in the page. */
export function useScrollFade(): (list: HTMLElement | null) => (() => void) | undefined {
  return useCallback((list: HTMLElement | null) => (list ? attachScrollFade(list) : undefined), []);
}
