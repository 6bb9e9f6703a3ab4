import { Facet } from "@codemirror/state";

/** A note (or file) offered after "[[": the target is what goes between the brackets. */
export interface LinkCandidate {
  target: string;
  label?: string;
  detail?: string;
}

export type LinkKind = "url" | "wikilink";

/**
 * What the editor asks of whoever hosts it. The editor knows nothing of vaults or servers: every
 * question about what a link means, where an image lives or where a pasted file goes is the host's.
 */
export interface EditorHost {
  linkCandidates: (query: string) => LinkCandidate[] | Promise<LinkCandidate[]>;
  openLink: (target: string, kind: LinkKind, newTab: boolean) => void;
  openTag: (tag: string) => void;
  resolveImage: (src: string) => string | Promise<string | undefined> | undefined;
  renderEmbed: (target: string, container: HTMLElement) => (() => void) | void;
  saveFiles: (files: File[]) => Promise<string[]>;
}

export const HOST_CALLBACKS = [
  "linkCandidates", "openLink", "openTag", "resolveImage", "renderEmbed", "saveFiles",
] as const satisfies readonly (keyof EditorHost)[];

/** One record for all extensions; several providers merge field by field, later ones winning. */
export const editorHost = Facet.define<Partial<EditorHost>, Partial<EditorHost>>({
  combine: (records) => Object.assign({}, ...records),
});

/**
 * The keys of the application's message catalog that the editor shows. The host hands over its
 * catalog lookup; a lookup typed over the whole catalog fits here only if every key exists there.
 */
export type EditorMessageKey =
  | "drive.title"
  | "format.preview.task"
  | "format.preview.taskDone"
  | "format.preview.diagramError"
  | "format.bar"
  | "format.bold"
  | "format.italic"
  | "format.strike"
  | "format.highlight"
  | "format.code"
  | "format.heading"
  | "format.bullets"
  | "format.numbers"
  | "format.task"
  | "format.quote"
  | "format.wikilink"
  | "format.link"
  | "format.codeBlock"
  | "format.rule"
  | "format.table.insert"
  | "format.table.size"
  | "format.table.tools"
  | "format.table.addRow"
  | "format.table.addColumn"
  | "format.table.deleteRow"
  | "format.table.deleteColumn"
  | "format.table.alignLeft"
  | "format.table.alignCenter"
  | "format.table.alignRight";

export type Translate = (key: EditorMessageKey, values?: Record<string, string | number>) => string;

/** The host's message lookup, for widgets that show words of their own. */
export const editorText = Facet.define<Translate, Translate>({
  combine: (values) => values[values.length - 1] ?? ((key) => key),
});
