// The widgets live preview draws in place of Markdown: check boxes, bullets, rules, callout labels,
// images, embeds, math and diagrams. Widgets equal by their parameters keep their elements.
import { EditorView, WidgetType } from "@codemirror/view";
import { editorHost, editorText } from "../host";
import { cleanInPlace, renderDiagram, renderMath } from "./render";

export class CheckboxWidget extends WidgetType {
  constructor(readonly checked: boolean) {
    super();
  }

  eq(other: CheckboxWidget) {
    return other.checked === this.checked;
  }

  toDOM(view: EditorView) {
    const t = view.state.facet(editorText);
    const box = document.createElement("input");
    box.type = "checkbox";
    box.className = "cm-kv-task";
    box.checked = this.checked;
    box.setAttribute("aria-label", t(this.checked ? "format.preview.taskDone" : "format.preview.task"));
    box.addEventListener("mousedown", (event) => event.preventDefault());
    box.addEventListener("click", (event) => {
      event.preventDefault();
      toggleBoxAt(view, view.posAtDOM(box));
    });
    return box;
  }

  ignoreEvent() {
    return true;
  }
}

/** Flips the task box written at `pos`, changing only the character inside it. */
export function toggleBoxAt(view: EditorView, pos: number): boolean {
  if (view.state.readOnly) return false;
  const box = view.state.sliceDoc(pos, pos + 3);
  if (box !== "[ ]" && box !== "[x]" && box !== "[X]") return false;
  view.dispatch({ changes: { from: pos + 1, to: pos + 2, insert: box === "[ ]" ? "x" : " " }, userEvent: "input.toggle" });
  return true;
}

export class BulletWidget extends WidgetType {
  eq() {
    return true;
  }

  toDOM() {
    const bullet = document.createElement("span");
    bullet.className = "cm-kv-bullet";
    bullet.textContent = "•";
    return bullet;
  }
}

export class RuleWidget extends WidgetType {
  eq() {
    return true;
  }

  toDOM() {
    const rule = document.createElement("span");
    rule.className = "cm-kv-hr";
    rule.setAttribute("role", "separator");
    return rule;
  }
}

export class CalloutLabelWidget extends WidgetType {
  constructor(readonly type: string, readonly showLabel: boolean) {
    super();
  }

  eq(other: CalloutLabelWidget) {
    return other.type === this.type && other.showLabel === this.showLabel;
  }

  toDOM() {
    const label = document.createElement("span");
    label.className = "cm-kv-callout-label";
    label.textContent = this.showLabel ? this.type.charAt(0).toUpperCase() + this.type.slice(1) : "";
    return label;
  }
}

export interface ImageSize {
  width: number;
  height?: number;
}

/** "300" or "300x200", white space around allowed; anything else means no size. */
export function parseSize(text: string): ImageSize | undefined {
  const match = /^\s*(\d{1,5})\s*(?:x\s*(\d{1,5})\s*)?$/.exec(text);
  if (!match) return undefined;
  return match[2] === undefined ? { width: Number(match[1]) } : { width: Number(match[1]), height: Number(match[2]) };
}

const IMAGE_PATH = /\.(?:png|jpe?g|gif|webp|avif|svg|bmp)$/i;

export function isImagePath(path: string): boolean {
  return IMAGE_PATH.test(path.split(/[#?]/, 1)[0]!);
}

const SAFE_IMAGE = /^(?:(?:https?|blob):|data:image\/(?:png|jpeg|jpg|gif|webp|avif);)/i;

/** A note's own image address, when it may load at all. */
export function safeImageSrc(src: string): string | undefined {
  const text = src.trim();
  return SAFE_IMAGE.test(text) ? text : undefined;
}

export class ImageWidget extends WidgetType {
  constructor(readonly src: string, readonly alt: string, readonly size: ImageSize | undefined) {
    super();
  }

  eq(other: ImageWidget) {
    return (
      other.src === this.src && other.alt === this.alt &&
      other.size?.width === this.size?.width && other.size?.height === this.size?.height
    );
  }

  /**
   * The root stays for the widget's life: the editor reads any change to its own elements as typed
   * text, so the image, or the text standing in for it, comes and goes inside the box.
   */
  toDOM(view: EditorView) {
    const box = document.createElement("span");
    box.className = "cm-kv-image-box";
    const resolve = view.state.facet(editorHost).resolveImage;
    const resolved = resolve?.(this.src);
    if (!(resolved instanceof Promise)) {
      this.fill(view, box, resolved ?? safeImageSrc(this.src));
      return box;
    }
    resolved.then(
      (url) => this.fill(view, box, url ?? safeImageSrc(this.src)),
      () => this.fill(view, box, undefined),
    );
    return box;
  }

  private missing(): HTMLElement {
    const missing = document.createElement("span");
    missing.className = "cm-kv-embed cm-kv-embed-missing";
    missing.textContent = this.alt || this.src;
    return missing;
  }

  /** An image, or its alternative text when there is no address or the page may not load it. */
  private fill(view: EditorView, box: HTMLElement, url: string | undefined) {
    const shown = () => {
      box.replaceChildren(this.missing());
      view.requestMeasure();
    };
    if (!url) return shown();
    const image = document.createElement("img");
    image.className = "cm-kv-image";
    image.loading = "lazy";
    image.referrerPolicy = "no-referrer";
    image.alt = this.alt;
    if (this.size) {
      image.width = this.size.width;
      if (this.size.height !== undefined) image.height = this.size.height;
    }
    image.addEventListener("load", () => view.requestMeasure());
    image.addEventListener("error", shown);
    image.src = url;
    box.replaceChildren(image);
    view.requestMeasure();
  }
}

interface EmbedState {
  cleanUp?: () => void;
  watch?: MutationObserver;
}

const embeds = new WeakMap<HTMLElement, EmbedState>();

export class EmbedWidget extends WidgetType {
  constructor(readonly target: string) {
    super();
  }

  eq(other: EmbedWidget) {
    return other.target === this.target;
  }

  toDOM(view: EditorView) {
    const box = document.createElement("div");
    box.className = "cm-kv-embed";
    const render = view.state.facet(editorHost).renderEmbed;
    if (!render) {
      box.textContent = this.target;
      return box;
    }
    const state: EmbedState = {};
    // Whatever the host puts in the box, now or later, is cleaned of anything that could run.
    state.watch = new MutationObserver(() => cleanInPlace(box));
    state.watch.observe(box, { childList: true, subtree: true, attributes: true });
    state.cleanUp = render(this.target, box) ?? undefined;
    cleanInPlace(box);
    embeds.set(box, state);
    return box;
  }

  destroy(dom: HTMLElement) {
    const state = embeds.get(dom);
    state?.watch?.disconnect();
    state?.cleanUp?.();
  }
}

/** Pressing on a rendered block puts the cursor into its source, which shows it. */
function revealOnPress(view: EditorView, element: HTMLElement) {
  element.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    view.dispatch({ selection: { anchor: view.posAtDOM(element) } });
    view.focus();
  });
}

export class MathWidget extends WidgetType {
  constructor(readonly tex: string, readonly display: boolean) {
    super();
  }

  eq(other: MathWidget) {
    return other.tex === this.tex && other.display === this.display;
  }

  toDOM(view: EditorView) {
    const element = document.createElement(this.display ? "div" : "span");
    element.className = this.display ? "cm-kv-math cm-kv-math-block" : "cm-kv-math";
    try {
      element.innerHTML = renderMath(this.tex, this.display);
    } catch (error) {
      element.classList.add("cm-kv-render-error");
      element.textContent = error instanceof Error ? error.message : String(error);
    }
    if (this.display) revealOnPress(view, element);
    return element;
  }

  ignoreEvent() {
    return this.display;
  }
}

function prefersDark(view: EditorView): boolean {
  return view.state.facet(EditorView.darkTheme) || getComputedStyle(view.dom).colorScheme.includes("dark");
}

export class DiagramWidget extends WidgetType {
  constructor(readonly code: string) {
    super();
  }

  eq(other: DiagramWidget) {
    return other.code === this.code;
  }

  get estimatedHeight() {
    return 200;
  }

  toDOM(view: EditorView) {
    const t = view.state.facet(editorText);
    const element = document.createElement("div");
    element.className = "cm-kv-diagram";
    element.textContent = "…";
    renderDiagram(this.code, prefersDark(view)).then(
      (svg) => {
        element.innerHTML = svg;
        element.dataset.rendered = "true";
        view.requestMeasure();
      },
      (error: unknown) => {
        element.classList.add("cm-kv-render-error");
        element.textContent = t("format.preview.diagramError", { message: error instanceof Error ? error.message : String(error) });
        view.requestMeasure();
      },
    );
    revealOnPress(view, element);
    return element;
  }

  ignoreEvent() {
    return true;
  }
}
