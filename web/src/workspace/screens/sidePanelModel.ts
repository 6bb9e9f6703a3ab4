// What the side panels show, worked out from the link index and the knowledge base's answers.
import { noteTitle } from "@korvel/core";

/** A passage of the knowledge base, as semantic search and related notes read it. */
export interface KBPassage {
  chunk_id: string;
  path: string;
  start_line?: number | null;
  heading_path?: string[] | null;
  page?: number | null;
  text: string;
}

export interface KBSearchResults {
  passages: KBPassage[];
  pending: number;
}

const LINE_BREAK = /\r\n|\r|\n/;

/** The trimmed text of a 1-based line, or "" past the end. */
export function lineOf(text: string | undefined, line: number): string {
  return (text ?? "").split(LINE_BREAK)[line - 1]?.trim() ?? "";
}

/** Tags whose name holds the filter: trimmed, lower-cased, less one leading "#"; sorted by name. */
export function filterTags(tags: Iterable<string>, filter: string): string[] {
  let wanted = filter.trim().toLowerCase();
  if (wanted.startsWith("#")) wanted = wanted.slice(1);
  return [...tags].filter((tag) => tag.includes(wanted)).sort((a, b) => a.localeCompare(b));
}

const FRONT_MATTER = /^---[ \t]*\r?\n(?:[\s\S]*?\r?\n)?(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/;
const ABOUT_BODY_CHARS = 1_000;

/** What a note is about, for the related-notes question: its title, a line feed and the start of its text. */
export function aboutText(path: string, text: string): string {
  return `${noteTitle(path)}\n${text.replace(FRONT_MATTER, "").slice(0, ABOUT_BODY_CHARS)}`;
}

const MAX_RELATED = 8;

/** The first passage of each note other than the open one, in the answer's order, at most eight. */
export function relatedNotes(passages: readonly KBPassage[], open: string): KBPassage[] {
  const seen = new Set<string>([open]);
  const out: KBPassage[] = [];
  for (const passage of passages) {
    if (seen.has(passage.path)) continue;
    seen.add(passage.path);
    out.push(passage);
    if (out.length === MAX_RELATED) break;
  }
  return out;
}

/** The line a passage opens at. */
export const passageLine = (passage: KBPassage): number => passage.start_line ?? 1;
