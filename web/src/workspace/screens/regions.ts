// Moving the focus between the workspace's regions with F6 (Shift+F6 backwards): the left sidebar,
// the active pane and the right sidebar, in page order.
import type { WorkspaceController } from "../controller";

const REGIONS = ['[data-kv-region="left"]', '[data-kv-region="pane"][data-active]', '[data-kv-region="right"]'];
const FOCUSABLE = 'button:not([disabled]), a[href], input:not([disabled]), textarea, select, [tabindex]:not([tabindex="-1"])';

const shown = (el: Element) => el instanceof HTMLElement && el.getClientRects().length > 0;

function enter(region: HTMLElement, c: WorkspaceController): void {
  const editor = region.matches('[data-kv-region="pane"]') ? c.activeEditor() : null;
  if (editor) {
    editor.focus();
    return;
  }
  const panel = [...region.querySelectorAll('[role="tabpanel"]')].find(shown);
  const target =
    panel?.querySelector<HTMLElement>("[data-first-focus]") ??
    region.querySelector<HTMLElement>("[data-first-focus]") ??
    [...region.querySelectorAll<HTMLElement>(FOCUSABLE)].find(shown);
  target?.focus();
}

export function moveRegion(c: WorkspaceController, step: 1 | -1, doc: Document = document): void {
  const regions = REGIONS.map((s) => doc.querySelector<HTMLElement>(s)).filter((r): r is HTMLElement => r !== null && shown(r));
  if (regions.length === 0) return;
  const current = regions.findIndex((r) => r.contains(doc.activeElement));
  if (current < 0) {
    // Nothing has focus (a dialog just closed, say): the note being edited takes it.
    const editor = c.activeEditor();
    if (editor) {
      editor.focus();
      return;
    }
  }
  const n = regions.length;
  const next = current < 0 ? (step > 0 ? 0 : Math.max(0, n - 2)) : (current + step + n) % n;
  enter(regions[next]!, c);
}

/** F6 and Shift+F6, for keys no shortcut took. */
export function onRegionKey(c: WorkspaceController, e: KeyboardEvent): void {
  if (e.key !== "F6" || e.ctrlKey || e.metaKey || e.altKey) return;
  e.preventDefault();
  moveRegion(c, e.shiftKey ? -1 : 1);
}
