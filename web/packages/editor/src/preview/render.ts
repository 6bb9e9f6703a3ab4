// Rendering that turns note text into markup: TeX math and diagrams. Notes are shared, so all
// markup made from them is sanitised before it reaches the page and no script of a note runs.
import DOMPurify from "dompurify";
import katex from "katex";

/** Math markup: HTML and MathML, nothing that runs. */
export function renderMath(tex: string, display: boolean): string {
  const html = katex.renderToString(tex, { displayMode: display, throwOnError: false, trust: false, strict: "ignore" });
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true, mathMl: true, svg: true } });
}

/** A diagram's SVG; its labels may be HTML inside foreign objects. */
export function cleanSvg(svg: string): string {
  return DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ["foreignObject"],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
  });
}

/** Removes anything that could run from an element the host filled, keeping its listeners. */
export function cleanInPlace(element: HTMLElement): void {
  DOMPurify.sanitize(element, { IN_PLACE: true });
}

type Mermaid = (typeof import("mermaid"))["default"];

let mermaid: Promise<Mermaid> | null = null;
let queue: Promise<unknown> = Promise.resolve();
let renderCount = 0;
const diagrams = new Map<string, Promise<string>>();
const DIAGRAM_CACHE = 100;

/** The diagram renderer is large: it loads with the first diagram shown. */
function loadMermaid(): Promise<Mermaid> {
  mermaid ??= import("mermaid").then(
    (module) => module.default,
    (error: unknown) => {
      mermaid = null;
      throw error;
    },
  );
  return mermaid;
}

async function renderOne(code: string, dark: boolean): Promise<string> {
  const renderer = await loadMermaid();
  // Strict: labels are sanitised and click handlers are off. Settings are global to the renderer,
  // so they are set again before each render, one render at a time.
  renderer.initialize({ startOnLoad: false, securityLevel: "strict", theme: dark ? "dark" : "default" });
  const id = `cm-kv-diagram-${++renderCount}`;
  try {
    const { svg } = await renderer.render(id, code);
    return cleanSvg(svg);
  } finally {
    // A failed render leaves its error drawing in the page; the widget shows the error itself.
    document.getElementById(`d${id}`)?.remove();
  }
}

/** A diagram's clean SVG, cached by theme and code. */
export function renderDiagram(code: string, dark: boolean): Promise<string> {
  const key = (dark ? "d:" : "l:") + code;
  let result = diagrams.get(key);
  if (!result) {
    result = queue.then(() => renderOne(code, dark));
    queue = result.catch(() => undefined);
    diagrams.set(key, result);
    if (diagrams.size > DIAGRAM_CACHE) diagrams.delete(diagrams.keys().next().value!);
  }
  return result;
}
