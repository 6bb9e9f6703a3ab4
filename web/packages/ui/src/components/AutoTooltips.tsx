import { useEffect } from "react";
import { isMacDesktopOverlay } from "../platformHints";

const CONTROL =
  'button, a[href], [role="button"], [role="tab"], [role="menuitem"], [role="switch"], [role="checkbox"], [title]';
const DETAIL_DELAY_MS = 600;

/** The text a person sees in the element: screen-reader-only and hidden parts excluded. */
export function visibleText(el: Element): string {
  let out = "";
  el.childNodes.forEach((node) => {
    if (node.nodeType === Node.TEXT_NODE) out += node.textContent ?? "";
    else if (node instanceof Element) {
      if (node.classList.contains("kv-sr-only") || node.getAttribute("aria-hidden") === "true" || (node as HTMLElement).hidden) return;
      out += visibleText(node);
    }
  });
  return out.replace(/\s+/g, " ").trim();
}

export interface TooltipPlan {
  text: string;
  /** True when the title only adds detail to visible text: wait before showing. */
  delayed: boolean;
}

/** Decides whether a control gets an automatic tooltip, and with which text. */
export function planTooltip(el: Element, title: string | null): TooltipPlan | null {
  if (el.closest("[data-kv-tooltip]") || el.closest(".cm-content")) return null;
  const label = el.getAttribute("aria-label")?.trim() || "";
  const name = label || title?.trim() || "";
  if (name === "") return null;
  const visible = visibleText(el);
  if (visible === "") return { text: name, delayed: false };
  const titleText = title?.trim() ?? "";
  if (titleText !== "" && titleText !== visible) return { text: titleText, delayed: true };
  return null;
}

/** Places the tooltip centred above the control, below when there is no room, within the window. */
export function placeTooltip(
  control: { left: number; top: number; width: number; bottom: number },
  tip: { width: number; height: number },
  viewportWidth: number,
  topReserve = 0,
): { left: number; top: number } {
  const gap = 6;
  let top = control.top - gap - tip.height;
  if (top < topReserve) top = control.bottom + gap;
  let left = control.left + control.width / 2 - tip.width / 2;
  left = Math.max(4, Math.min(left, viewportWidth - 4 - tip.width));
  return { left, top };
}

/** One tooltip element for the whole page, fed from the controls' names. Mounted once. */
export function AutoTooltips() {
  useEffect(() => {
    const tip = document.createElement("div");
    tip.className = "kv-tooltip kv-tooltip--auto";
    tip.setAttribute("role", "tooltip");
    tip.hidden = true;
    document.body.appendChild(tip);

    let current: Element | null = null;
    let savedTitle: string | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let pressed = false;
    let pointerFocus = false;

    const show = (el: Element, text: string) => {
      tip.textContent = text;
      tip.hidden = false;
      const r = el.getBoundingClientRect();
      const pos = placeTooltip(r, { width: tip.offsetWidth, height: tip.offsetHeight }, window.innerWidth, isMacDesktopOverlay() ? 40 : 0);
      tip.style.left = `${pos.left}px`;
      tip.style.top = `${pos.top}px`;
    };
    const hide = (restoreTitle = true) => {
      clearTimeout(timer);
      tip.hidden = true;
      if (current && restoreTitle && savedTitle !== null) {
        current.setAttribute("title", savedTitle);
        savedTitle = null;
      }
      if (restoreTitle) current = null;
    };
    const begin = (el: Element, keyboard: boolean) => {
      if (current === el) return;
      hide();
      const title = el.getAttribute("title");
      const plan = planTooltip(el, title);
      if (!plan) return;
      current = el;
      pressed = false;
      if (title !== null) {
        // The browser's own tooltip would appear a second later.
        savedTitle = title;
        el.removeAttribute("title");
      }
      if (plan.delayed && !keyboard) timer = setTimeout(() => show(el, plan.text), DETAIL_DELAY_MS);
      else show(el, plan.text);
    };

    const onOver = (e: PointerEvent) => {
      const el = (e.target as Element | null)?.closest?.(CONTROL);
      if (el) begin(el, false);
    };
    const onOut = (e: PointerEvent) => {
      if (!current) return;
      const to = e.relatedTarget as Node | null;
      if (to && current.contains(to)) return;
      if ((e.target as Node) && current.contains(e.target as Node)) hide();
    };
    const onDown = () => {
      pointerFocus = true;
      if (current) {
        pressed = true;
        hide(false);
      }
    };
    const onFocusIn = (e: FocusEvent) => {
      if (pointerFocus) {
        pointerFocus = false;
        return;
      }
      const el = (e.target as Element | null)?.closest?.(CONTROL);
      if (el) begin(el, true);
    };
    const onFocusOut = () => {
      if (!pressed) hide();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") hide(false);
    };
    const onScroll = () => hide(false);

    document.addEventListener("pointerover", onOver);
    document.addEventListener("pointerout", onOut);
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("focusin", onFocusIn);
    document.addEventListener("focusout", onFocusOut);
    document.addEventListener("keydown", onKey);
    window.addEventListener("scroll", onScroll, true);
    return () => {
      hide();
      document.removeEventListener("pointerover", onOver);
      document.removeEventListener("pointerout", onOut);
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("focusin", onFocusIn);
      document.removeEventListener("focusout", onFocusOut);
      document.removeEventListener("keydown", onKey);
      window.removeEventListener("scroll", onScroll, true);
      tip.remove();
    };
  }, []);
  return null;
}
