// Parsing a long note ahead of the person. The editor component parses only a little past the view,
// in idle time, and a change made while the tree ends short of the view parses toward the view for
// up to 20 ms inside the change's own transaction. After a jump into the middle of a long note, the
// first keys each carried those 20 ms of catching up with the text above. Here the whole note is
// parsed in short slices between keys instead, and while the tree ends above the first visible line
// a key parses only what the tree already covered (taken from the old tree, so cheap). The text
// above the view is never skipped: a fence or list far above changes how the view reads. The view
// shows no colours beyond the tree until the slices reach it, as it did before while a key's 20 ms
// fell short; they come right, a frame later, from the same parser. Meanwhile the component's own
// idle-time parse is held: where the page has no idle callbacks (WebKitGTK) it parses in stretches
// of 100 ms, twice a second, which no key typed then could come through.
import { Language, ensureSyntaxTree, language, syntaxTree, type ParseContext } from "@codemirror/language";
import { Prec, type EditorState, type StateField } from "@codemirror/state";
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";
import { yieldToPage } from "@korvel/core";

/** Longest stretch of parsing in one task: a key that comes meanwhile waits at most about this long. */
const SLICE_MS = 3;

/**
 * How much text a slice sets out to parse: about what it parses in its time. Each stretch done is
 * handed to the editor at once: the component starts the next transaction's parse from the tree the
 * state holds, so parsing not handed over would be lost to a key, and parsed again inside it.
 */
const STRETCH = 8192;

/**
 * The state's parse, which the component keeps in a field it does not export. Without it (another
 * version of the component), the slices still parse ahead and keys parse as the component decides.
 */
export const languageField = (Language as unknown as { state?: StateField<{ context: ParseContext }> }).state;

/**
 * The component's parse in idle time, a view plugin the language facet brings along, as far as this
 * needs it: its step of work and its note of a step asked for. Without them (another version of
 * the component) it runs as the component decides.
 */
interface IdleParse {
  work(deadline?: unknown): void;
  /** The step asked for: a function that cancels it, or null. */
  working: unknown;
  scheduleWork(): void;
}
const idleParsePlugin = ((language as unknown as { extensions?: unknown }).extensions as unknown[] | undefined)?.find(
  (extension): extension is ViewPlugin<object> => extension instanceof ViewPlugin,
);

function idleParseOf(view: EditorView): IdleParse | null {
  const plugin = idleParsePlugin ? (view.plugin(idleParsePlugin) as Partial<IdleParse> | null) : null;
  return plugin && typeof plugin.work === "function" && typeof plugin.scheduleWork === "function" && "working" in plugin
    ? (plugin as IdleParse)
    : null;
}

export function parseContextOf(state: EditorState): ParseContext | null {
  return languageField ? (state.field(languageField, false)?.context ?? null) : null;
}

/** Whether the state's tree ends above `pos`: parts of the text before it are not parsed yet. */
const parsedShortOf = (state: EditorState, pos: number) => syntaxTree(state).length < pos;

/**
 * While the whole view, from `viewFrom` on, lies past the tree, tells the next transaction to parse
 * no further than the tree reaches. (The component's parse worker sets the parse's viewport to the
 * view's on every update; this runs after it.)
 */
export function holdParseAtTree(state: EditorState, viewFrom: number) {
  const context = parseContextOf(state);
  if (context && parsedShortOf(state, viewFrom)) context.viewport = { from: viewFrom, to: syntaxTree(state).length };
}

class ParseAhead {
  private scheduled = false;
  private destroyed = false;

  constructor(private readonly view: EditorView) {
    this.holdIdleParse();
    this.schedule();
  }

  /**
   * While the slices parse the note, a step of the component's idle-time parse does nothing; once
   * the tree reaches the end, the component goes on as it decides (with a language loaded for a
   * fenced block, say). Its next step is asked for by the next update, as it asks for it itself.
   * A step it asked for before is asked for again, so that it is the held one.
   */
  private holdIdleParse() {
    const idle = idleParseOf(this.view);
    if (!idle) return;
    const work = idle.work;
    idle.work = (deadline) => {
      if (this.destroyed || !parsedShortOf(this.view.state, this.view.state.doc.length)) return work(deadline);
      idle.working = null;
    };
    if (typeof idle.working === "function") {
      (idle.working as () => void)();
      idle.working = null;
      idle.scheduleWork();
    }
  }

  update(update: ViewUpdate) {
    holdParseAtTree(update.state, update.view.viewport.from);
    this.schedule();
  }

  private schedule() {
    if (this.scheduled || !parsedShortOf(this.view.state, this.view.state.doc.length)) return;
    this.scheduled = true;
    void yieldToPage().then(() => this.slice());
  }

  private slice() {
    if (this.destroyed) return;
    this.scheduled = false;
    const { state } = this.view;
    // Work that stops short is kept by the parse and resumed by the next slice, unless a key came.
    const tree = ensureSyntaxTree(state, Math.min(syntaxTree(state).length + STRETCH, state.doc.length), SLICE_MS);
    if (tree && tree !== syntaxTree(state)) this.view.dispatch({});
    this.schedule();
  }

  destroy() {
    this.destroyed = true;
  }
}

/** After the component's own parse worker, so that it sees the viewport that worker set. */
export const parseAhead = Prec.lowest(ViewPlugin.fromClass(ParseAhead));
