// Inline preview: hides Markdown marks and draws widgets in the visible part of the note, except
// where the cursor is while the editor has the focus.
import { syntaxTree } from "@codemirror/language";
import type { EditorState, Range } from "@codemirror/state";
import { Decoration, type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { SyntaxNode, SyntaxNodeRef } from "@lezer/common";
import { editorText } from "../host";
import { bareLinkHref, isDriveLink, linkTarget } from "../links";
import { focusField, linesTouched, touched } from "./focus";
import { changedSpans, type Span } from "./spans";
import {
  BulletWidget, CalloutLabelWidget, CheckboxWidget, EmbedWidget, ImageWidget, MathWidget, RuleWidget, isImagePath,
  parseSize,
} from "./widgets";

const hidden = Decoration.replace({});
const lineClass = (cls: string) => Decoration.line({ class: cls });

const INLINE_MARKED: Record<string, string> = {
  Emphasis: "EmphasisMark",
  StrongEmphasis: "EmphasisMark",
  Strikethrough: "StrikethroughMark",
  Highlight: "HighlightMark",
  InlineCode: "CodeMark",
};

/** "> [!type]+ Title": the marker's type, its end (fold sign and spaces included) and the title. */
const CALLOUT = /^(\s*>\s*)\[!([^\]\s]+)\]([+-]?)[ \t]*(.*)$/;

export function calloutOf(line: string): { type: string; markerFrom: number; markerTo: number; title: string } | null {
  const match = CALLOUT.exec(line);
  if (!match) return null;
  const markerFrom = match[1]!.length;
  return { type: match[2]!, markerFrom, markerTo: line.length - match[4]!.length, title: match[4]! };
}

const BULLET_MARKS = new Set(["-", "*", "+"]);

class Builder {
  readonly out: Range<Decoration>[] = [];

  constructor(readonly state: EditorState, readonly from: number, readonly to: number) {}

  text(node: { from: number; to: number }) {
    return this.state.doc.sliceString(node.from, node.to);
  }

  add(decoration: Decoration, from: number, to = from) {
    this.out.push(decoration.range(from, to));
  }

  /** Hides a range, and one space after it when there is one. */
  hideWithSpace(from: number, to: number) {
    this.add(hidden, from, this.state.sliceDoc(to, to + 1) === " " ? to + 1 : to);
  }

  /** A class on every line of a range that lies in the visible part. */
  linesOf(from: number, to: number, cls: string) {
    const { doc } = this.state;
    const first = doc.lineAt(Math.max(from, this.from)).number;
    const last = doc.lineAt(Math.min(to, this.to)).number;
    for (let n = first; n <= last; n++) this.add(lineClass(cls), doc.line(n).from);
  }

  preview(active: boolean) {
    return { "data-preview": active ? "" : "1" };
  }

  /** Visits a node; false leaves its children alone. */
  visit(ref: SyntaxNodeRef): boolean {
    const { state } = this;
    const node = ref.node;
    const name = ref.name;
    if (name.startsWith("ATXHeading")) {
      const line = state.doc.lineAt(node.from);
      this.add(lineClass(`cm-kv-heading cm-kv-h${name.slice(-1)}`), line.from);
      const mark = node.getChild("HeaderMark");
      if (mark && mark.from === node.from && !linesTouched(state, node.from, node.to)) this.hideWithSpace(mark.from, mark.to);
      return true;
    }
    const markName = INLINE_MARKED[name];
    if (markName) {
      if (name === "InlineCode") this.add(Decoration.mark({ class: "cm-kv-inline-code" }), node.from, node.to);
      if (!touched(state, node.from, node.to)) for (const mark of node.getChildren(markName)) this.add(hidden, mark.from, mark.to);
      return name !== "InlineCode";
    }
    switch (name) {
      case "Link":
        this.link(node);
        return false;
      case "URL":
        this.bareLink(node);
        return false;
      case "Image":
        this.image(node);
        return false;
      case "WikiLink":
        this.wikiLink(node);
        return false;
      case "Embed":
        this.embed(node);
        return false;
      case "Tag": {
        const active = touched(state, node.from, node.to);
        const attributes = { "data-tag": this.text(node).slice(1), ...this.preview(active) };
        this.add(Decoration.mark({ class: "cm-kv-tag", attributes }), node.from, node.to);
        return false;
      }
      case "InlineMath":
        this.inlineMath(node);
        return false;
      case "Task":
        this.task(node);
        return true;
      case "ListMark":
        this.listMark(node);
        return false;
      case "HorizontalRule":
        if (!linesTouched(state, node.from, node.to)) this.add(Decoration.replace({ widget: new RuleWidget() }), node.from, node.to);
        return false;
      case "Blockquote":
        this.quote(node);
        return true;
      case "QuoteMark":
        if (!linesTouched(state, node.from, node.to)) this.hideWithSpace(node.from, node.to);
        return false;
      case "FencedCode":
        // Code is shown as written: Markdown inside a fence is never previewed.
        this.linesOf(node.from, node.to, "cm-kv-codeblock");
        return false;
      case "Comment":
        this.add(Decoration.mark({ class: "cm-kv-comment" }), node.from, node.to);
        return false;
      case "Frontmatter":
        this.linesOf(node.from, node.to, "cm-kv-frontmatter");
        return false;
      default:
        return true;
    }
  }

  link(node: SyntaxNode) {
    const marks = node.getChildren("LinkMark");
    const url = node.getChild("URL");
    if (marks.length < 4 || !url) return;
    const textFrom = marks[0]!.to, textTo = marks[1]!.from;
    const href = this.text(url);
    if (textTo <= textFrom || !linkTarget(href)) return;
    const active = touched(this.state, node.from, node.to);
    const drive = isDriveLink(href);
    const attributes: Record<string, string> = { "data-href": href, ...this.preview(active) };
    if (drive) attributes.title = this.state.facet(editorText)("drive.title");
    this.add(Decoration.mark({ class: drive ? "cm-kv-link cm-kv-drive" : "cm-kv-link", attributes }), textFrom, textTo);
    if (!active) {
      this.add(hidden, node.from, textFrom);
      this.add(hidden, textTo, node.to);
    }
  }

  /** A bare address or an autolink: a link only for the external schemes, opened with the modifier. */
  bareLink(node: SyntaxNode) {
    const parent = node.parent?.name;
    if (parent === "Link" || parent === "Image") return;
    const href = bareLinkHref(this.text(node));
    if (linkTarget(href)?.kind !== "url") return;
    const attributes = { "data-href": href, "data-preview": "" };
    this.add(Decoration.mark({ class: "cm-kv-link cm-kv-bare-link", attributes }), node.from, node.to);
  }

  image(node: SyntaxNode) {
    const marks = node.getChildren("LinkMark");
    const url = node.getChild("URL");
    if (marks.length < 4 || !url || touched(this.state, node.from, node.to)) return;
    const inside = this.state.doc.sliceString(marks[0]!.to, marks[1]!.from);
    const pipe = inside.indexOf("|");
    const alt = pipe < 0 ? inside : inside.slice(0, pipe);
    const size = pipe < 0 ? undefined : parseSize(inside.slice(pipe + 1));
    this.add(Decoration.replace({ widget: new ImageWidget(this.text(url), alt, size) }), node.from, node.to);
  }

  wikiLink(node: SyntaxNode) {
    const target = node.getChild("WikiLinkTarget");
    const part = node.getChild("WikiLinkAlias") ?? target;
    if (!part) return;
    const active = touched(this.state, node.from, node.to);
    const attributes = { "data-target": target ? this.text(target) : "", ...this.preview(active) };
    this.add(Decoration.mark({ class: "cm-kv-wikilink", attributes }), part.from, part.to);
    if (!active) {
      this.add(hidden, node.from, part.from);
      this.add(hidden, part.to, node.to);
    }
  }

  embed(node: SyntaxNode) {
    const target = node.getChild("WikiLinkTarget");
    if (!target || touched(this.state, node.from, node.to)) return;
    const path = this.text(target);
    const alias = node.getChild("WikiLinkAlias");
    const widget = isImagePath(path)
      ? new ImageWidget(path, path.split(/[#?]/, 1)[0]!.split("/").pop()!, alias ? parseSize(this.text(alias)) : undefined)
      : new EmbedWidget(path);
    this.add(Decoration.replace({ widget }), node.from, node.to);
  }

  inlineMath(node: SyntaxNode) {
    const marks = node.getChildren("InlineMathMark");
    if (marks.length !== 2 || touched(this.state, node.from, node.to)) return;
    const display = marks[0]!.to - marks[0]!.from === 2;
    const widget = new MathWidget(this.state.doc.sliceString(marks[0]!.to, marks[1]!.from), display);
    this.add(Decoration.replace({ widget }), node.from, node.to);
  }

  task(node: SyntaxNode) {
    const marker = node.getChild("TaskMarker");
    if (!marker) return;
    const checked = /\[[xX]\]/.test(this.text(marker));
    if (checked) {
      const lineEnd = this.state.doc.lineAt(marker.from).to;
      const doneFrom = Math.min(marker.to + 1, lineEnd);
      if (doneFrom < lineEnd) this.add(Decoration.mark({ class: "cm-kv-task-done" }), doneFrom, lineEnd);
    }
    if (!touched(this.state, marker.from, marker.to)) {
      this.add(Decoration.replace({ widget: new CheckboxWidget(checked) }), marker.from, marker.to);
    }
  }

  listMark(node: SyntaxNode) {
    if (!BULLET_MARKS.has(this.text(node)) || touched(this.state, node.from, node.to + 1)) return;
    if (node.parent?.getChild("Task")) this.hideWithSpace(node.from, node.to);
    else this.add(Decoration.replace({ widget: new BulletWidget() }), node.from, node.to);
  }

  quote(node: SyntaxNode) {
    const first = this.state.doc.lineAt(node.from);
    const callout = calloutOf(first.text);
    if (!callout) {
      this.linesOf(node.from, node.to, "cm-kv-quote");
      return;
    }
    const type = callout.type.toLowerCase();
    this.linesOf(node.from, node.to, `cm-kv-callout cm-kv-callout-${type}`);
    if (first.from >= this.from) this.add(lineClass("cm-kv-callout-title"), first.from);
    if (!linesTouched(this.state, first.from, first.to)) {
      const widget = new CalloutLabelWidget(type, callout.title === "");
      this.add(Decoration.replace({ widget }), first.from + callout.markerFrom, first.from + callout.markerTo);
    }
  }

  /**
   * The decorations of the nodes in [from, to], sorted. Inline replacements may not swallow a line
   * break: such Markdown simply stays as source.
   */
  build(from = this.from, to = this.to): Range<Decoration>[] {
    syntaxTree(this.state).iterate({ from, to, enter: (node) => this.visit(node) });
    const { doc } = this.state;
    const kept = this.out.filter(
      (range) => !range.value.point || doc.lineAt(range.from).number === doc.lineAt(range.to).number,
    );
    return kept.sort((a, b) => a.from - b.from || a.value.startSide - b.value.startSide);
  }
}

/** The visible part of the note, from its first visible position to its last. */
function visiblePart(view: EditorView): Span | null {
  const ranges = view.visibleRanges;
  return ranges.length === 0 ? null : [ranges[0]!.from, ranges[ranges.length - 1]!.to];
}

export const inlinePreview = ViewPlugin.fromClass(
  class InlinePreview {
    decorations: DecorationSet;
    /** The part of the note the decorations were made for. */
    private drawn: Span | null;

    constructor(view: EditorView) {
      this.drawn = visiblePart(view);
      this.decorations = this.drawAll(view.state);
    }

    drawAll(state: EditorState): DecorationSet {
      return this.drawn ? Decoration.set(new Builder(state, ...this.drawn).build(), true) : Decoration.none;
    }

    update(update: ViewUpdate) {
      if (
        update.docChanged || update.viewportChanged || update.selectionSet ||
        update.state.field(focusField, false) !== update.startState.field(focusField, false) ||
        syntaxTree(update.state) !== syntaxTree(update.startState)
      ) {
        const before = this.drawn;
        this.drawn = visiblePart(update.view);
        this.decorations = this.redraw(update, before) ?? this.drawAll(update.state);
      }
    }

    /**
     * The decorations with only the changed blocks drawn again, while the same part of the note
     * shows with the same focus and settings; null when all of it must be drawn again.
     */
    redraw(update: ViewUpdate, before: Span | null): DecorationSet | null {
      const now = this.drawn;
      const { state, changes } = update;
      if (!now || !before || update.transactions.some((tr) => tr.reconfigured)) return null;
      if (update.state.field(focusField, false) !== update.startState.field(focusField, false)) return null;
      if (changes.mapPos(before[0], 1) !== now[0] || changes.mapPos(before[1], -1) !== now[1]) return null;
      const spans = changedSpans(update.startState, state, changes);
      if (!spans) return null;
      const { doc } = state;
      let decorations = this.decorations.map(changes);
      for (const [blocksFrom, blocksTo] of spans) {
        // Whole lines: a block may start after a few spaces that its line classes still cover.
        const from = doc.lineAt(Math.min(blocksFrom, doc.length)).from;
        const to = blocksTo > doc.length ? doc.length + 1 : doc.lineAt(blocksTo).from;
        if (to <= now[0] || from > now[1]) continue;
        decorations = decorations.update({
          filter: (start) => start < from || start >= to,
          filterFrom: from,
          filterTo: to,
          add: new Builder(state, ...now).build(Math.max(from, now[0]), Math.min(to - 1, now[1])),
        });
      }
      return decorations;
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
