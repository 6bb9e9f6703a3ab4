// What the search panel writes under its field: how many notes matched, and which words of a
// snippet to mark.
import { fold, isGeneralPunctuation, isWordCode, parseQuery, tokenize } from "@korvel/search";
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

const MARK = /^\p{M}$/u;

/** Letters, numbers, "_" and combining marks (so a decomposed "é" stays inside its word). */
function inWord(cp: number): boolean {
  return isWordCode(cp) || (cp >= 0x300 && !isGeneralPunctuation(cp) && MARK.test(String.fromCodePoint(cp)));
}

/** Where the run of word characters starting at `at` ends. */
function wordEnd(snippet: string, at: number): number {
  let end = at;
  while (end < snippet.length) {
    const c = snippet.charCodeAt(end);
    if (c < 128) {
      if (!isWordCode(c)) break;
      end++;
      continue;
    }
    const cp = snippet.codePointAt(end)!;
    if (!inWord(cp)) break;
    end += cp > 0xffff ? 2 : 1;
  }
  return end;
}

/**
 * The snippet cut into plain and marked parts. A word is marked when one of the words begins it (a
 * prefix marks the whole word), so "plan" marks "Planning" and never the "plan" inside "explanation".
 * The words are found by code point rather than by a regular expression of Unicode classes, which
 * costs more than the whole list to compile when the first results are drawn; a word starting with
 * an ASCII character that no marked word starts with (lower-cased, as folding makes it) is passed
 * over without folding it, which is most of them.
 */
export function markSnippet(snippet: string, words: readonly string[]): SnippetPart[] {
  if (words.length === 0 || snippet === "") return snippet === "" ? [] : [{ text: snippet, marked: false }];
  const firsts = new Set<number>();
  for (const w of words) firsts.add(w === "" ? -1 : w.charCodeAt(0));
  const everyWord = firsts.has(-1);
  const parts: SnippetPart[] = [];
  let plainFrom = 0;
  for (let at = 0; at < snippet.length; ) {
    const end = wordEnd(snippet, at);
    if (end === at) {
      at += snippet.codePointAt(at)! > 0xffff ? 2 : 1;
      continue;
    }
    const first = snippet.charCodeAt(at);
    if (!everyWord && first < 128 && !firsts.has(first >= 65 && first <= 90 ? first + 32 : first)) {
      at = end;
      continue;
    }
    const word = snippet.slice(at, end);
    const folded = fold(word);
    if (words.some((w) => folded.startsWith(w))) {
      if (at > plainFrom) parts.push({ text: snippet.slice(plainFrom, at), marked: false });
      parts.push({ text: word, marked: true });
      plainFrom = end;
    }
    at = end;
  }
  if (plainFrom < snippet.length) parts.push({ text: snippet.slice(plainFrom), marked: false });
  return parts;
}
