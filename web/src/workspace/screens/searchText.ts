// What the search panel writes under its field: how many notes matched, and which words of a
// snippet to mark.
import { fold, parseQuery, tokenize } from "@korvel/search";
import { plural, t } from "../../lib/messages";

/** The backend's default number of hits: exactly this many means there may be more. */
export const SEARCH_LIMIT = 50;

export function noteCount(count: number): string {
  if (count === 0) return t("panels.search.noNotes");
  if (count === SEARCH_LIMIT) return t("panels.search.notes.other", { count: `${SEARCH_LIMIT}+` });
  return plural(count, "panels.search.notes.one", "panels.search.notes.other");
}

/** The words a snippet marks: the query's plain terms and the words of its phrases, as the search folds them. */
export function markedWords(query: string): string[] {
  const q = parseQuery(query);
  return [...new Set([...q.terms, ...q.phrases.flatMap((phrase) => tokenize(phrase))])];
}

export interface SnippetPart {
  text: string;
  marked: boolean;
}

const WORD = /[\p{L}\p{N}\p{M}_]+/gu;

/**
 * The snippet cut into plain and marked parts. A word is marked when one of the words begins it (a
 * prefix marks the whole word), so "plan" marks "Planning" and never the "plan" inside "explanation".
 */
export function markSnippet(snippet: string, words: readonly string[]): SnippetPart[] {
  if (words.length === 0 || snippet === "") return snippet === "" ? [] : [{ text: snippet, marked: false }];
  const parts: SnippetPart[] = [];
  let plainFrom = 0;
  for (const match of snippet.matchAll(WORD)) {
    const folded = fold(match[0]);
    if (!words.some((w) => folded.startsWith(w))) continue;
    const at = match.index;
    if (at > plainFrom) parts.push({ text: snippet.slice(plainFrom, at), marked: false });
    parts.push({ text: match[0], marked: true });
    plainFrom = at + match[0].length;
  }
  if (plainFrom < snippet.length) parts.push({ text: snippet.slice(plainFrom), marked: false });
  return parts;
}
