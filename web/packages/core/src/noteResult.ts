// What reading a note yields, and the tag rule both the body's reader and the front matter's follow.
// It depends on nothing else here, so every part of the note reader can build on it.

export interface NotePosition {
  /** 1-based line. */
  line: number;
  /** Offset in the note text, in UTF-16 code units (the editor's unit). */
  offset: number;
}

export interface NoteHeading {
  depth: number;
  text: string;
  position: NotePosition;
}

export type NoteLinkKind = "wikilink" | "embed" | "markdown";

export interface NoteLink {
  kind: NoteLinkKind;
  target: string;
  heading?: string;
  block?: string;
  alias?: string;
  raw: string;
  position: NotePosition;
}

export interface NoteTag {
  tag: string;
  source: "inline" | "frontmatter";
  position?: NotePosition;
}

export interface NoteCallout {
  type: string;
  title: string;
  fold?: "+" | "-";
  position: NotePosition;
}

export interface NoteParseResult {
  frontmatter: Record<string, unknown> | null;
  frontmatterError?: string;
  headings: NoteHeading[];
  links: NoteLink[];
  tags: NoteTag[];
  aliases: string[];
  blockIds: string[];
  callouts: NoteCallout[];
}

const ONLY_NUMBERS = /^\p{N}*$/u;

/** The test both inline and front-matter tags pass. */
export function isValidTag(tag: string): boolean {
  return !ONLY_NUMBERS.test(tag) && !tag.startsWith("/") && !tag.endsWith("/");
}
