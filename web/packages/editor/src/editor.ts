// The note editor: the component assembled from the package's extensions, and the small handle a
// host keeps. Notes are written back byte for byte, line endings included.
import { Compartment, EditorState, Transaction, type Extension } from "@codemirror/state";
import {
  EditorView, drawSelection, dropCursor, highlightSpecialChars, keymap, placeholder as placeholderText,
  type ViewUpdate,
} from "@codemirror/view";
import { bracketMatching, indentOnInput } from "@codemirror/language";
import { defaultKeymap, history, historyKeymap, indentWithTab, redo, undo } from "@codemirror/commands";
import { highlightSelectionMatches, search, searchKeymap } from "@codemirror/search";
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from "@codemirror/autocomplete";
import { insertNewlineContinueMarkupCommand, markdownKeymap } from "@codemirror/lang-markdown";
import { historyCommands } from "./history";
import { editorHost, editorText, HOST_CALLBACKS, type EditorHost, type Translate } from "./host";
import { korvelMarkdownLanguage } from "./dialect";
import { korvelStyle } from "./theme";
import { formattingKeymap } from "./format";
import { tableKeymap } from "./tables";
import { fileDrops, linkClicks, wikiLinkCompletion } from "./links";
import { livePreview } from "./preview/livePreview";
import { lineNumberGutters } from "./preview/gutters";
import { contentFocused, setFocused } from "./preview/focus";
import { lineSeparatorFor, minimalChange, wholeText } from "./text";
import { parseNote, type NoteHeading } from "@korvel/core";

export interface EditorOptions extends Partial<EditorHost> {
  parent: HTMLElement;
  /** The note's text exactly as stored. */
  doc: string;
  /** The host's message lookup, for the few words the editor shows itself. */
  t: Translate;
  onChange?: (text: string, update: ViewUpdate) => void;
  extensions?: Extension[];
  livePreview?: boolean;
  readOnly?: boolean;
  lineWrapping?: boolean;
  lineNumbers?: boolean;
  placeholder?: string;
  vim?: boolean;
}

/** The parts of an editor that change while it runs; each editor has its own. */
export interface EditorCompartments {
  preview: Compartment;
  readOnly: Compartment;
  vim: Compartment;
  wrap: Compartment;
  undo: Compartment;
  collab: Compartment;
  numbers: Compartment;
}

export function createCompartments(): EditorCompartments {
  return {
    preview: new Compartment(),
    readOnly: new Compartment(),
    vim: new Compartment(),
    wrap: new Compartment(),
    undo: new Compartment(),
    collab: new Compartment(),
    numbers: new Compartment(),
  };
}

/**
 * Markdown's Enter and Backspace. Enter on an empty list item always leaves the list: by default,
 * on the second item of a tight list it would instead add a blank line and a new bullet.
 */
const markdownKeys = markdownKeymap.map((binding) =>
  binding.key === "Enter" ? { ...binding, run: insertNewlineContinueMarkupCommand({ nonTightLists: false }) } : binding,
);

const undoHistory = (): Extension => [history(), keymap.of(historyKeymap), historyCommands.of({ undo, redo })];
const readOnlyState = (on: boolean): Extension => [EditorState.readOnly.of(on), EditorView.editable.of(!on)];

/** The host record: only the callbacks the host actually gave. */
function hostRecord(options: Partial<EditorHost>): Partial<EditorHost> {
  const record: Record<string, unknown> = {};
  for (const name of HOST_CALLBACKS) if (options[name] !== undefined) record[name] = options[name];
  return record as Partial<EditorHost>;
}

/**
 * The whole editor but its document, earlier entries taking precedence. The one key map is searched
 * in order, so Tab moves between table cells before it indents and Mod-i is italic.
 */
export function korvelExtensions(
  options: Omit<EditorOptions, "parent" | "doc">,
  compartments: EditorCompartments = createCompartments(),
): Extension[] {
  const onChange = options.onChange;
  return [
    compartments.vim.of([]),
    editorHost.of(hostRecord(options)),
    editorText.of(options.t),
    korvelMarkdownLanguage(),
    korvelStyle(),
    compartments.undo.of(undoHistory()),
    compartments.collab.of([]),
    drawSelection(),
    dropCursor(),
    highlightSpecialChars(),
    indentOnInput(),
    bracketMatching(),
    closeBrackets(),
    search({ top: true }),
    highlightSelectionMatches(),
    autocompletion({ override: [wikiLinkCompletion], icons: false, activateOnTyping: true, defaultKeymap: false }),
    keymap.of([
      // The completion keys act only while the list is open, and then Enter must choose.
      ...completionKeymap,
      ...formattingKeymap,
      ...tableKeymap,
      ...markdownKeys,
      ...closeBracketsKeymap,
      ...searchKeymap,
      ...defaultKeymap,
      indentWithTab,
    ]),
    linkClicks,
    fileDrops,
    compartments.preview.of(options.livePreview === false ? [] : livePreview),
    compartments.readOnly.of(readOnlyState(options.readOnly === true)),
    compartments.wrap.of(options.lineWrapping === false ? [] : EditorView.lineWrapping),
    compartments.numbers.of(options.lineNumbers === true ? lineNumberGutters : []),
    options.placeholder !== undefined ? placeholderText(options.placeholder) : [],
    onChange
      ? EditorView.updateListener.of((update) => {
          if (update.docChanged) onChange(wholeText(update.state.doc, update.state.lineBreak), update);
        })
      : [],
    EditorView.contentAttributes.of({ spellcheck: "true", autocorrect: "on", autocapitalize: "sentences" }),
    options.extensions ?? [],
  ];
}

/** The handle a host keeps of one editor. */
export interface KorvelEditor {
  view: EditorView;
  getDoc(): string;
  setDoc(text: string): void;
  setLivePreview(on: boolean): void;
  setReadOnly(on: boolean): void;
  setLineNumbers(on: boolean): void;
  setCollab(extension: Extension | null): void;
  setVim(on: boolean): Promise<void>;
  focus(): void;
  destroy(): void;
}

let vimModule: Promise<typeof import("@replit/codemirror-vim")> | null = null;

/** Vim mode is large and rarely wanted: it loads on first use only. */
function loadVim() {
  vimModule ??= import("@replit/codemirror-vim").catch((error: unknown) => {
    vimModule = null;
    throw error;
  });
  return vimModule;
}

export function createEditor(options: EditorOptions): KorvelEditor {
  const compartments = createCompartments();
  const extensions = korvelExtensions(options, compartments);
  let separator = lineSeparatorFor(options.doc);
  const stateFor = (doc: string) =>
    EditorState.create({ doc, extensions: [EditorState.lineSeparator.of(separator), extensions] });
  const view = new EditorView({ state: stateFor(options.doc), parent: options.parent });
  let vimWanted = false;
  let destroyed = false;

  const reconfigure = (compartment: Compartment, content: Extension) =>
    view.dispatch({ effects: compartment.reconfigure(content) });

  const editor: KorvelEditor = {
    view,
    getDoc: () => wholeText(view.state.doc, view.state.lineBreak),
    setDoc(text) {
      const wanted = lineSeparatorFor(text);
      if (wanted !== separator) {
        // Another kind of line ending: a new state, so no ending is ever rewritten. The modes set
        // through the handle carry over; the undo history starts again.
        const old = view.state;
        separator = wanted;
        view.setState(stateFor(text));
        view.dispatch({
          effects: [
            ...Object.values(compartments).map((c) => c.reconfigure(c.get(old) ?? [])),
            ...(contentFocused(view) ? [setFocused.of(true)] : []),
          ],
        });
        return;
      }
      const next = separator === "\n" ? text : text.split(separator).join("\n");
      const change = minimalChange(view.state.doc.toString(), next);
      // Not an edit of this person's: undo passes over it.
      if (change) view.dispatch({ changes: change, userEvent: "set.remote", annotations: Transaction.addToHistory.of(false) });
    },
    setLivePreview: (on) => reconfigure(compartments.preview, on ? livePreview : []),
    setReadOnly: (on) => reconfigure(compartments.readOnly, readOnlyState(on)),
    setLineNumbers: (on) => reconfigure(compartments.numbers, on ? lineNumberGutters : []),
    setCollab(extension) {
      view.dispatch({
        effects: [
          compartments.collab.reconfigure(extension ?? []),
          // A shared text brings its own history, holding only this person's edits.
          compartments.undo.reconfigure(extension ? [] : undoHistory()),
        ],
      });
    },
    async setVim(on) {
      vimWanted = on;
      if (!on) {
        reconfigure(compartments.vim, []);
        return;
      }
      const { vim } = await loadVim();
      // The last call wins: a mode switched off while it loaded stays off.
      if (vimWanted && !destroyed) reconfigure(compartments.vim, vim());
    },
    focus: () => view.focus(),
    destroy() {
      destroyed = true;
      view.destroy();
    },
  };
  // Without its vim mode the editor still works; a host that must know calls setVim itself.
  if (options.vim) editor.setVim(true).catch(() => undefined);
  return editor;
}

/** A note's headings as the note parser reads them, for the outline. */
export function headingsOf(text: string): NoteHeading[] {
  return parseNote(text).headings;
}
