// The editor's look, drawn from the design system's colour tokens so that it follows the light and
// dark themes without a second theme of its own. Each colour names its fallback for pages that
// load the editor without the design system's style sheet.
import { EditorView } from "@codemirror/view";
import { HighlightStyle } from "@codemirror/language";
import { tags } from "@lezer/highlight";
import type { Extension } from "@codemirror/state";
import { korvelTags } from "./dialect";
import { syntaxColouring } from "./highlight";

const color = {
  text: "var(--kv-fg, #18181b)",
  muted: "var(--kv-fg-muted, #52525b)",
  accent: "var(--kv-accent, #3452c7)",
  surface: "var(--kv-surface, #f7f7f8)",
  surfaceMuted: "var(--kv-surface-muted, #ececef)",
  border: "var(--kv-border, #e4e4e7)",
  success: "var(--kv-success, #1f7a3d)",
  warning: "var(--kv-warning, #8a5a00)",
  highlight: "var(--kv-warning, #f0b54a)",
  danger: "var(--kv-danger, #c42b2b)",
  overlay: "var(--kv-overlay, #fff)",
  onAccent: "var(--kv-accent-fg, #fff)",
};
const mono = "var(--kv-font-mono, ui-monospace, monospace)";
const sans = "var(--kv-font-sans, ui-sans-serif, system-ui, sans-serif)";
const mix = (c: string, percent: number) => `color-mix(in srgb, ${c} ${percent}%, transparent)`;

// Google Drive's logo, drawn in front of Drive links; an inline image keeps it off the network.
const DRIVE_LOGO =
  "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 87.3 78'%3E" +
  "%3Cpath d='m6.6 66.85 3.85 6.65c.8 1.4 1.95 2.5 3.3 3.3l13.75-23.8h-27.5c0 1.55.4 3.1 1.2 4.5z' fill='%230066da'/%3E" +
  "%3Cpath d='m43.65 25-13.75-23.8c-1.35.8-2.5 1.9-3.3 3.3l-25.4 44a9.06 9.06 0 0 0 -1.2 4.5h27.5z' fill='%2300ac47'/%3E" +
  "%3Cpath d='m73.55 76.8c1.35-.8 2.5-1.9 3.3-3.3l1.6-2.75 7.65-13.25c.8-1.4 1.2-2.95 1.2-4.5h-27.502l5.852 11.5z' fill='%23ea4335'/%3E" +
  "%3Cpath d='m43.65 25 13.75-23.8c-1.35-.8-2.9-1.2-4.5-1.2h-18.5c-1.6 0-3.15.45-4.5 1.2z' fill='%2300832d'/%3E" +
  "%3Cpath d='m59.8 53h-32.3l-13.75 23.8c1.35.8 2.9 1.2 4.5 1.2h50.8c1.6 0 3.15-.45 4.5-1.2z' fill='%232684fc'/%3E" +
  "%3Cpath d='m73.4 26.5-12.7-22c-.8-1.4-1.95-2.5-3.3-3.3l-13.75 23.8 16.15 28h27.45c0-1.55-.4-3.1-1.2-4.5z' fill='%23ffba00'/%3E" +
  "%3C/svg%3E\")";

/** Callout types by colour; any other type takes the accent. */
const CALLOUT_COLORS: Record<string, string> = {
  tip: color.success, success: color.success,
  warning: color.warning, caution: color.warning,
  danger: color.danger, error: color.danger, bug: color.danger,
  quote: color.muted,
};

const calloutRules = Object.fromEntries(
  Object.entries(CALLOUT_COLORS).map(([type, c]) => [`.cm-kv-callout-${type}`, { "--cm-kv-callout": c }]),
);

export const korvelTheme = EditorView.theme({
  "&": { color: color.text, backgroundColor: "transparent", fontSize: "1rem" },
  "&.cm-focused": { outline: "none" },
  ".cm-content": { fontFamily: sans, lineHeight: "1.65", padding: "1rem 0" },
  ".cm-line": { padding: "0 1rem" },
  ".cm-selectionBackground, &.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, ::selection": {
    backgroundColor: `${mix(color.accent, 38)} !important`,
  },
  ".cm-cursor": { borderLeftColor: color.text },

  ".cm-kv-heading": { fontWeight: "650", lineHeight: "1.35" },
  ".cm-kv-h1": { fontSize: "1.75em", paddingTop: "0.6em" },
  ".cm-kv-h2": { fontSize: "1.45em", paddingTop: "0.5em" },
  ".cm-kv-h3": { fontSize: "1.25em", paddingTop: "0.4em" },
  ".cm-kv-h4": { fontSize: "1.1em" },
  ".cm-kv-h5, .cm-kv-h6": { fontSize: "1em" },

  ".cm-kv-link, .cm-kv-wikilink": { color: color.accent, textDecoration: "underline", textUnderlineOffset: "2px" },
  ".cm-kv-bare-link": { textDecoration: "none" },
  "[data-preview='1'].cm-kv-link, [data-preview='1'].cm-kv-wikilink, [data-preview='1'].cm-kv-tag": { cursor: "pointer" },
  ".cm-kv-drive": {
    textDecoration: "none",
    backgroundColor: mix(color.accent, 10),
    borderRadius: "4px",
    padding: "0 0.3em",
  },
  ".cm-kv-drive::before": {
    content: "''",
    display: "inline-block",
    width: "0.95em",
    height: "0.85em",
    marginRight: "0.3em",
    backgroundImage: DRIVE_LOGO,
    backgroundSize: "contain",
    backgroundRepeat: "no-repeat",
    verticalAlign: "-0.05em",
  },
  ".cm-kv-tag": { color: color.accent, backgroundColor: mix(color.accent, 12), borderRadius: "999px", padding: "0 0.35em" },
  ".cm-kv-inline-code": { fontFamily: mono, fontSize: "0.9em", backgroundColor: color.surfaceMuted, borderRadius: "4px" },
  ".cm-kv-codeblock": { fontFamily: mono, fontSize: "0.9em", backgroundColor: color.surface },
  ".cm-kv-frontmatter": { fontFamily: mono, fontSize: "0.85em", color: color.muted },
  ".cm-kv-quote": { borderLeft: `3px solid ${color.border}`, color: color.muted },
  ".cm-kv-callout": {
    "--cm-kv-callout": color.accent,
    borderLeft: "3px solid var(--cm-kv-callout)",
    backgroundColor: "color-mix(in srgb, var(--cm-kv-callout) 8%, transparent)",
  },
  ...calloutRules,
  // The title's colour wins over the quote's muted text inside it.
  ".cm-kv-callout-title, .cm-kv-callout-title > span": { fontWeight: "600", color: "var(--cm-kv-callout)" },
  ".cm-kv-callout-label": { fontWeight: "600" },
  ".cm-kv-bullet": { color: color.muted, display: "inline-block", width: "0.7em" },
  ".cm-kv-task": { accentColor: color.accent, marginRight: "0.35em", verticalAlign: "-0.1em" },
  ".cm-kv-task-done": { color: color.muted, textDecoration: "line-through" },
  ".cm-kv-hr": { display: "block", borderTop: `1px solid ${color.border}`, width: "100%", height: "0", margin: "0.8em 0" },
  ".cm-kv-comment": { color: color.muted, fontStyle: "italic" },
  ".cm-kv-image": { display: "block", maxWidth: "100%", margin: "0.4em 0", borderRadius: "6px" },
  ".cm-kv-embed": {
    display: "inline-block",
    border: `1px solid ${color.border}`,
    borderRadius: "6px",
    padding: "0 0.4em",
    backgroundColor: color.surface,
  },
  ".cm-kv-embed-missing": { color: color.muted, fontStyle: "italic" },
  ".cm-kv-math-block, .cm-kv-diagram": { display: "block", textAlign: "center", padding: "0.5em 1rem", cursor: "text" },
  ".cm-kv-diagram": { overflowX: "auto" },
  ".cm-kv-render-error": { color: color.danger, fontFamily: mono, fontSize: "0.85em", textAlign: "left" },

  ".cm-kv-table-wrap": { padding: "0.25em 1rem", overflowX: "auto" },
  ".cm-kv-table": { borderCollapse: "collapse", fontSize: "0.95em" },
  ".cm-kv-table th, .cm-kv-table td": {
    border: `1px solid ${color.border}`,
    padding: "0.25em 0.6em",
    textAlign: "left",
    minWidth: "4em",
    lineHeight: "1.6",
    verticalAlign: "top",
    outline: "none",
  },
  ".cm-kv-table th": { backgroundColor: color.surface, fontWeight: "600" },
  ".cm-kv-table :is(th, td):empty::after": { content: "'\\200b'" },
  ".cm-kv-table :is(th, td):focus": { boxShadow: `inset 0 0 0 2px ${color.accent}` },

  ".cm-tooltip": { backgroundColor: color.overlay, border: `1px solid ${color.border}`, borderRadius: "6px" },
  ".cm-tooltip-autocomplete > ul > li[aria-selected]": { backgroundColor: color.accent, color: color.onAccent },
  ".cm-panels": { backgroundColor: color.overlay, color: color.text, borderColor: color.border },
  ".cm-ySelectionInfo": {
    fontFamily: sans,
    fontSize: "11px",
    fontWeight: "600",
    lineHeight: "1",
    padding: "3px 6px 4px",
    borderRadius: "3px 3px 3px 0",
    color: "#fff",
    top: "-18px",
  },

  ".cm-gutters": { backgroundColor: "transparent", border: "none", color: color.muted },
  ".cm-lineNumbers .cm-gutterElement": {
    minWidth: "2.5rem",
    padding: "0 0.6rem 0 0.25rem",
    textAlign: "right",
    fontSize: "0.75em",
    lineHeight: "2.2",
    fontVariantNumeric: "tabular-nums",
    opacity: "0.65",
    boxSizing: "border-box",
  },
  ".cm-lineNumbers .cm-activeLineGutter": { color: color.text, opacity: "1", backgroundColor: "transparent" },
  ".cm-lineNumbers .cm-kv-gutter-h1": { paddingTop: "1.875em" },
  ".cm-lineNumbers .cm-kv-gutter-h2": { paddingTop: "1.17em" },
  ".cm-lineNumbers .cm-kv-gutter-h3": { paddingTop: "0.69em" },
  ".cm-kv-gutter-block, .cm-kv-gutter-rows": { padding: "0.55em 0", height: "100%", boxSizing: "border-box" },
  ".cm-kv-gutter-range": {
    display: "flex",
    flexDirection: "column",
    justifyContent: "space-between",
    flexWrap: "wrap",
    height: "100%",
    overflow: "hidden",
  },
  ".cm-kv-gutter-table": { position: "relative", height: "100%" },
  ".cm-kv-gutter-table > span": { position: "absolute", right: "0", transform: "translateY(-50%)" },
});

export const korvelHighlight = HighlightStyle.define([
  { tag: tags.strong, fontWeight: "700" },
  { tag: tags.emphasis, fontStyle: "italic" },
  { tag: tags.strikethrough, textDecoration: "line-through" },
  { tag: tags.heading, fontWeight: "650" },
  { tag: [tags.processingInstruction, tags.meta], color: color.muted },
  { tag: tags.monospace, fontFamily: mono },
  { tag: tags.url, color: color.muted },
  { tag: tags.quote, color: color.muted },
  { tag: korvelTags.highlight, backgroundColor: `color-mix(in srgb, ${color.highlight} 30%, transparent)` },
  { tag: korvelTags.math, fontFamily: mono },
  { tag: korvelTags.comment, color: color.muted },
  { tag: tags.keyword, color: color.accent },
  { tag: [tags.string, tags.regexp], color: color.success },
  { tag: [tags.number, tags.bool, tags.atom], color: color.warning },
  { tag: tags.comment, color: color.muted, fontStyle: "italic" },
  { tag: [tags.typeName, tags.className], color: color.danger },
  { tag: [tags.function(tags.variableName), tags.function(tags.propertyName)], color: color.accent },
]);

/** The theme and the highlighting together. */
export function korvelStyle(): Extension {
  return [korvelTheme, syntaxColouring(korvelHighlight)];
}
