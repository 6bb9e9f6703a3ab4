// A fade at the top and bottom of a scrolling list while more lies beyond that edge.
import { useEffect, type RefObject } from "react";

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
 * Keeps the fade of a scrolling list up to date: on scroll, when the list or any of its children
 * changes size, and when children come or go.
 */
export function useScrollFade(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const list = ref.current;
    if (!list) return;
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
    const children = typeof MutationObserver === "function"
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
  }, [ref]);
}
