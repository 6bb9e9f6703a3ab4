// A fade at the top and bottom of a scrolling list while more lies beyond that edge.
import { useCallback } from "react";

const EDGE_PX = 1;

/** Sets data-fade-top and data-fade-bottom, and publishes the list's padding for the style sheet. */
export function updateScrollFade(list: HTMLElement): void {
  const top = list.scrollTop > EDGE_PX;
  const bottom = list.scrollHeight - list.clientHeight - list.scrollTop > EDGE_PX;
  list.toggleAttribute("data-fade-top", top);
  list.toggleAttribute("data-fade-bottom", bottom);
  const style = getComputedStyle(list);
  list.style.setProperty("--kv-fade-pad-top", style.paddingTop);
  list.style.setProperty("--kv-fade-pad-bottom", style.paddingBottom);
}

/**
 * Keeps a list's fade up to date: on scroll, when the list or any of its children changes size, and
 * when children come or go. Answers the function that stops it.
 */
export function attachScrollFade(list: HTMLElement): () => void {
  const update = () => updateScrollFade(list);
  update();
  list.addEventListener("scroll", update, { passive: true });
  const sizes = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
  const watchChildren = () => {
    sizes?.disconnect();
    sizes?.observe(list);
    for (const child of list.children) sizes?.observe(child);
  };
  watchChildren();
  const children =
    typeof MutationObserver === "function"
      ? new MutationObserver(() => {
          watchChildren();
          update();
        })
      : null;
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
