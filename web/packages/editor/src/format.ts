// Formatting commands: each toggles its markup around the selection or on the selected lines, so
// applied where the markup already is, it takes it off.
import { EditorSelection, type EditorState, type Line, type StateCommand, type TransactionSpec } from "@codemirror/state";
import type { ChangeSpec } from "@codemirror/state";
import { startCompletion } from "@codemirror/autocomplete";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { SyntaxNode } from "@lezer/common";
import type { Command, KeyBinding } from "@codemirror/view";

const FORMAT = "input.format";

function apply(state: EditorState, dispatch: (tr: ReturnType<EditorState["update"]>) => void, spec: TransactionSpec): true {
  dispatch(state.update(spec, { userEvent: FORMAT, scrollIntoView: true }));
  return true;
}

/**
 * Whether the closing mark of a span written with `mark` starts at `pos`: toggling there ends the
 * span (the cursor steps over the mark) rather than opening a new pair inside it.
 */
function closesSpan(state: EditorState, pos: number, mark: string): boolean {
  const tree = ensureSyntaxTree(state, pos + mark.length, 50) ?? syntaxTree(state);
  for (let node: SyntaxNode | null = tree.resolveInner(pos, 1); node; node = node.parent) {
    const open = node.firstChild;
    const close = node.lastChild;
    if (!open || !close || open === close || close.from !== pos || close.to !== node.to || open.to > pos) continue;
    if (!open.name.endsWith("Mark") || !close.name.endsWith("Mark")) continue;
    if (state.sliceDoc(open.from, open.to) === mark && state.sliceDoc(close.from, close.to) === mark) return true;
  }
  return false;
}

export function toggleWrap(mark: string): StateCommand {
  const n = mark.length;
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const spec = state.changeByRange((range) => {
      const forward = range.anchor <= range.head;
      const span = (from: number, to: number) => (forward ? EditorSelection.range(from, to) : EditorSelection.range(to, from));
      if (range.from >= n && state.sliceDoc(range.from - n, range.from) === mark && state.sliceDoc(range.to, range.to + n) === mark) {
        return {
          changes: [{ from: range.from - n, to: range.from }, { from: range.to, to: range.to + n }],
          range: span(range.from - n, range.to - n),
        };
      }
      if (range.empty && closesSpan(state, range.from, mark)) return { range: EditorSelection.cursor(range.from + n) };
      const text = state.sliceDoc(range.from, range.to);
      if (text.length >= 2 * n && text.startsWith(mark) && text.endsWith(mark)) {
        return { changes: { from: range.from, to: range.to, insert: text.slice(n, -n) }, range: span(range.from, range.to - 2 * n) };
      }
      return {
        changes: [{ from: range.from, insert: mark }, { from: range.to, insert: mark }],
        range: span(range.from + n, range.to + n),
      };
    });
    return apply(state, dispatch, spec);
  };
}

export const toggleBold = toggleWrap("**");
export const toggleItalic = toggleWrap("*");
export const toggleCode = toggleWrap("`");
export const toggleStrikethrough = toggleWrap("~~");
export const toggleHighlight = toggleWrap("==");

/** Every line any selection range touches, each once, in the order met. */
function selectedLines(state: EditorState): Line[] {
  const seen = new Set<number>();
  const lines: Line[] = [];
  for (const range of state.selection.ranges) {
    const last = state.doc.lineAt(range.to).number;
    for (let n = state.doc.lineAt(range.from).number; n <= last; n++) {
      if (seen.has(n)) continue;
      seen.add(n);
      lines.push(state.doc.line(n));
    }
  }
  return lines;
}

/** A command that edits selected lines; the cursor moves with text inserted where it stands. */
function lineCommand(edit: (state: EditorState, lines: Line[]) => ChangeSpec[]): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const changes = state.changes(edit(state, selectedLines(state)));
    return apply(state, dispatch, { changes, selection: state.selection.map(changes, 1) });
  };
}

const TASK_LINE = /^(\s*)(?:(?:[-*+]|\d+[.)]) )(\[[ xX]\](?: |$))?/;

export const toggleTask = lineCommand((_state, lines) =>
  lines.map((line) => {
    const match = TASK_LINE.exec(line.text);
    if (!match) {
      const indent = /^\s*/.exec(line.text)![0].length;
      return { from: line.from + indent, insert: "- [ ] " };
    }
    if (match[2]) {
      const inside = line.from + match[0].length - match[2].length + 1;
      const checked = /[xX]/.test(match[2][1]!);
      return { from: inside, to: inside + 1, insert: checked ? " " : "x" };
    }
    return { from: line.from + match[0].length, insert: "[ ] " };
  }),
);

const HEADING_MARKS = /^(#{1,6})[ \t]+/;
const headingLevel = (text: string) => HEADING_MARKS.exec(text)?.[1]!.length ?? 0;

function headingChanges(lines: Line[], level: number): ChangeSpec[] {
  const remove = level === 0 || lines.every((line) => headingLevel(line.text) === level);
  return lines.map((line) => {
    const marks = HEADING_MARKS.exec(line.text)?.[0].length ?? 0;
    return { from: line.from, to: line.from + marks, insert: remove ? "" : "#".repeat(level) + " " };
  });
}

export function setHeading(level: number): StateCommand {
  return lineCommand((_state, lines) => headingChanges(lines, level));
}

export const cycleHeading = lineCommand((state, lines) => {
  const current = headingLevel(state.doc.lineAt(state.selection.main.head).text);
  return headingChanges(lines, current >= 3 ? 0 : current + 1);
});

const BULLET = /^(\s*)[-*+]\s+(?!\[[ xX]\])/;
const NUMBER = /^(\s*)\d+[.)]\s+/;
const ANY_MARKER = /^(\s*)(?:[-*+]|\d+[.)])\s+(?:\[[ xX]\]\s+)?/;

function listToggle(marker: RegExp, make: (index: number) => string): StateCommand {
  return lineCommand((_state, selected) => {
    const lines = selected.length > 1 ? selected.filter((line) => line.text.trim() !== "") : selected;
    if (lines.every((line) => marker.test(line.text))) {
      return lines.map((line) => {
        const match = marker.exec(line.text)!;
        return { from: line.from + match[1]!.length, to: line.from + match[0].length };
      });
    }
    return lines.map((line, index) => {
      const existing = ANY_MARKER.exec(line.text);
      const indent = existing ? existing[1]!.length : /^\s*/.exec(line.text)![0].length;
      return { from: line.from + indent, to: line.from + (existing ? existing[0].length : indent), insert: make(index) };
    });
  });
}

export const toggleBulletList = listToggle(BULLET, () => "- ");
export const toggleOrderedList = listToggle(NUMBER, (index) => `${index + 1}. `);

export const toggleQuote = lineCommand((_state, lines) => {
  if (lines.every((line) => line.text.startsWith(">"))) {
    return lines.map((line) => ({ from: line.from, to: line.from + (/^>\s/.test(line.text) ? 2 : 1) }));
  }
  return lines.map((line) => ({ from: line.from, insert: "> " }));
});

const FENCE = "```";

export const insertCodeBlock: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const br = state.lineBreak;
  const main = state.selection.main;
  const first = state.doc.lineAt(main.from);
  if (main.empty && first.text.trim() === "") {
    return apply(state, dispatch, {
      changes: { from: first.from, to: first.to, insert: FENCE + br + br + FENCE },
      selection: { anchor: first.from + FENCE.length + 1 },
    });
  }
  const last = state.doc.lineAt(main.to);
  return apply(state, dispatch, {
    changes: [{ from: first.from, insert: FENCE + br }, { from: last.to, insert: br + FENCE }],
    selection: { anchor: first.from + FENCE.length },
  });
};

export const insertRule: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const br = state.lineBreak;
  const line = state.doc.lineAt(state.selection.main.head);
  // A line break counts as one position, whatever the note writes for it.
  if (line.text.trim() === "") {
    return apply(state, dispatch, {
      changes: { from: line.from, to: line.to, insert: "---" + br },
      selection: { anchor: line.from + 4 },
    });
  }
  return apply(state, dispatch, {
    changes: { from: line.to, insert: br + br + "---" + br },
    selection: { anchor: line.to + 6 },
  });
};

const WEB_ADDRESS = /^https?:\/\/\S+$/;

export const insertLink: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const spec = state.changeByRange((range) => {
    const text = state.sliceDoc(range.from, range.to);
    if (WEB_ADDRESS.test(text)) {
      return { changes: { from: range.from, to: range.to, insert: `[](${text})` }, range: EditorSelection.cursor(range.from + 1) };
    }
    const urlFrom = range.to + 3;
    return {
      changes: { from: range.from, to: range.to, insert: `[${text}](https://)` },
      range: EditorSelection.range(urlFrom, urlFrom + "https://".length),
    };
  });
  return apply(state, dispatch, spec);
};

export const wrapInWikilink: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const spec = state.changeByRange((range) => ({
    changes: [{ from: range.from, insert: "[[" }, { from: range.to, insert: "]]" }],
    range: range.empty ? EditorSelection.cursor(range.from + 2) : EditorSelection.range(range.anchor + 2, range.head + 2),
  }));
  return apply(state, dispatch, spec);
};

/** "[[" and "]]" around each selection; at a bare cursor the note list opens at once. */
export const insertWikilink: Command = (view) => {
  const bare = view.state.selection.main.empty;
  if (!wrapInWikilink(view)) return false;
  if (bare) startCompletion(view);
  return true;
};

export const formattingKeymap: readonly KeyBinding[] = [
  { key: "Mod-b", run: toggleBold },
  { key: "Mod-i", run: toggleItalic },
  { key: "Mod-e", run: toggleCode },
  { key: "Mod-Shift-x", run: toggleStrikethrough },
  { key: "Mod-Shift-h", run: toggleHighlight },
  { key: "Mod-Enter", run: toggleTask },
  { key: "Mod-k", run: insertWikilink },
];
