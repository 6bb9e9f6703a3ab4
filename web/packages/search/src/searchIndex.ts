// The in-page full-text index: term ids, flat postings of (slot, weighted count) pairs, each note's
// body as an array of term ids, BM25 ranking with prefix matching, and snippets for the hits.
// Everything per posting lives in typed arrays so that 1,000 average notes cost a few megabytes.
import { extractTags, fold, isEmptyQuery, parseQuery, tokenize, type Query } from "./text";
import type { SearchHit } from "./types";

const K1 = 1.2;
const B = 0.75;
const TITLE_BOOST = 2;
const PREFIX_WEIGHT = 0.7;
const SNIPPET_BEFORE = 60;
const SNIPPET_LENGTH = 160;

interface Doc {
  path: string;
  name: string;
  foldedPath: string;
  foldedName: string;
  text: string;
  /** Folded, so that a tag filter (folded like every query value) compares alike. */
  tags: string[];
  tokens: Uint32Array;
  title: Uint32Array;
}

/** A growable list of (slot, count) pairs. */
class Postings {
  data = new Int32Array(4);
  length = 0; // in numbers, two per posting

  add(slot: number, count: number): void {
    if (this.length + 2 > this.data.length) {
      const next = new Int32Array(this.data.length * 2);
      next.set(this.data);
      this.data = next;
    }
    this.data[this.length++] = slot;
    this.data[this.length++] = count;
  }

  /** Removes the posting of a slot by moving the last one into its place (order does not matter). */
  remove(slot: number): void {
    for (let i = 0; i < this.length; i += 2) {
      if (this.data[i] === slot) {
        this.length -= 2;
        this.data[i] = this.data[this.length]!;
        this.data[i + 1] = this.data[this.length + 1]!;
        return;
      }
    }
  }

  get count(): number {
    return this.length / 2;
  }
}

const collator = new Intl.Collator(undefined, { numeric: true });

function nameOf(path: string): string {
  const last = path.slice(path.lastIndexOf("/") + 1);
  return last.toLowerCase().endsWith(".md") ? last.slice(0, -3) : last;
}

const WORD_CHAR = /[\p{L}\p{N}_]/u;

export class SearchIndex {
  private readonly docs: (Doc | undefined)[] = [];
  private readonly freeSlots: number[] = [];
  private readonly slotOf = new Map<string, number>();
  private readonly termIds = new Map<string, number>();
  private readonly termText: string[] = [];
  private readonly postings: (Postings | undefined)[] = [];
  private sortedTerms: string[] | undefined;
  private totalTokens = 0;

  get size(): number {
    return this.slotOf.size;
  }

  set(path: string, text: string): void {
    this.remove(path);
    const slot = this.freeSlots.pop() ?? this.docs.length;
    const name = nameOf(path);
    const bodyTokens = tokenize(text);
    const tokens = new Uint32Array(bodyTokens.length);
    const counts = new Map<number, number>();
    bodyTokens.forEach((token, i) => {
      const id = this.termId(token);
      tokens[i] = id;
      counts.set(id, (counts.get(id) ?? 0) + 1);
    });
    const title = [...new Set(tokenize(name).map((t) => this.termId(t)))];
    for (const id of title) counts.set(id, (counts.get(id) ?? 0) + TITLE_BOOST);
    for (const [id, count] of counts) this.postings[id]!.add(slot, count);
    this.docs[slot] = {
      path,
      name,
      foldedPath: fold(path),
      foldedName: fold(name),
      text,
      tags: extractTags(text).map(fold),
      tokens,
      title: Uint32Array.from(title),
    };
    this.slotOf.set(path, slot);
    this.totalTokens += tokens.length;
  }

  remove(path: string): void {
    const slot = this.slotOf.get(path);
    if (slot === undefined) return;
    const doc = this.docs[slot]!;
    this.slotOf.delete(path);
    this.docs[slot] = undefined;
    this.freeSlots.push(slot);
    this.totalTokens -= doc.tokens.length;
    const ids = new Set<number>(doc.tokens);
    for (const id of doc.title) ids.add(id);
    for (const id of ids) {
      const p = this.postings[id]!;
      p.remove(slot);
      if (p.count === 0) {
        this.postings[id] = undefined;
        this.termIds.delete(this.termText[id]!);
        this.sortedTerms = undefined;
      }
    }
  }

  private termId(term: string): number {
    let id = this.termIds.get(term);
    if (id === undefined) {
      id = this.termText.length;
      this.termText.push(term);
      this.postings.push(new Postings());
      this.termIds.set(term, id);
      this.sortedTerms = undefined;
    }
    return id;
  }

  /** The ids of every indexed term that begins with the word. */
  private expand(word: string): number[] {
    const sorted = (this.sortedTerms ??= [...this.termIds.keys()].sort());
    let lo = 0;
    let hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (sorted[mid]! < word) lo = mid + 1;
      else hi = mid;
    }
    const out: number[] = [];
    for (let i = lo; i < sorted.length && sorted[i]!.startsWith(word); i++) out.push(this.termIds.get(sorted[i]!)!);
    return out;
  }

  search(query: string | Query, limit = 50): SearchHit[] {
    const q = typeof query === "string" ? parseQuery(query) : query;
    if (isEmptyQuery(q)) return [];
    const slots = this.docs.length;
    const n = this.size;
    const avg = n === 0 ? 1 : this.totalTokens / n || 1;
    const words = [...q.terms, ...q.phrases.flatMap((p) => tokenize(p))];

    // total[slot] sums each word's best score; matched[slot] counts the words the slot scored for.
    const total = new Float64Array(slots);
    const matched = new Uint16Array(slots);
    const best = new Float64Array(slots);
    for (const word of words) {
      best.fill(0);
      const touched: number[] = [];
      for (const id of this.expand(word)) {
        const p = this.postings[id]!;
        const df = p.count;
        const idf = Math.log(1 + (n - df + 0.5) / (df + 0.5));
        const weight = this.termText[id] === word ? 1 : PREFIX_WEIGHT;
        for (let i = 0; i < p.length; i += 2) {
          const slot = p.data[i]!;
          const f = p.data[i + 1]!;
          const len = this.docs[slot]!.tokens.length;
          const score = (idf * weight * f * (K1 + 1)) / (f + K1 * (1 - B + (B * len) / avg));
          if (best[slot] === 0) touched.push(slot);
          if (score > best[slot]!) best[slot] = score;
        }
      }
      for (const slot of touched) {
        total[slot]! += best[slot]!;
        matched[slot]!++;
      }
    }

    const excluded = new Set<number>(q.excluded.flatMap((w) => this.expand(w)));
    const phrases = q.phrases.map((p) => tokenize(p)).filter((t) => t.length > 0);
    const hits: { slot: number; score: number }[] = [];
    for (let slot = 0; slot < slots; slot++) {
      const doc = this.docs[slot];
      if (!doc || matched[slot] !== words.length) continue;
      if (!q.paths.every((p) => doc.foldedPath.includes(p))) continue;
      if (!q.files.every((f) => doc.foldedName.includes(f))) continue;
      if (!q.tags.every((t) => doc.tags.some((tag) => tag === t || tag.startsWith(t + "/")))) continue;
      if (excluded.size && doc.tokens.some((id) => excluded.has(id))) continue;
      if (!phrases.every((p) => this.hasPhrase(doc.tokens, p))) continue;
      hits.push({ slot, score: total[slot]! });
    }
    hits.sort((a, b) => b.score - a.score || collator.compare(this.docs[a.slot]!.path, this.docs[b.slot]!.path));
    return hits.slice(0, limit).map(({ slot, score }) => {
      const doc = this.docs[slot]!;
      return { path: doc.path, score, ...snippet(doc.text, q) };
    });
  }

  /** The words as consecutive body tokens: all exactly, the last as a prefix. */
  private hasPhrase(tokens: Uint32Array, words: string[]): boolean {
    const exact = words.slice(0, -1).map((w) => this.termIds.get(w));
    if (exact.some((id) => id === undefined)) return false;
    const last = new Set(this.expand(words[words.length - 1]!));
    if (last.size === 0) return false;
    const k = exact.length;
    outer: for (let i = 0; i + k < tokens.length; i++) {
      for (let j = 0; j < k; j++) if (tokens[i + j] !== exact[j]) continue outer;
      if (last.has(tokens[i + k]!)) return true;
    }
    return false;
  }
}

function startsWord(folded: string, at: number): boolean {
  if (at === 0) return true;
  let i = at - 1;
  const unit = folded.charCodeAt(i);
  // A low surrogate: the character before is the whole pair.
  if (unit >= 0xdc00 && unit <= 0xdfff && i > 0) i--;
  return !WORD_CHAR.test(String.fromCodePoint(folded.codePointAt(i)!));
}

function firstWordAt(folded: string, needle: string): number {
  if (!needle) return -1;
  for (let at = folded.indexOf(needle); at >= 0; at = folded.indexOf(needle, at + 1)) {
    if (startsWord(folded, at)) return at;
  }
  return -1;
}

/** The line around the first place the query's phrases or terms start a word, else the first text line. */
export function snippet(text: string, q: Query): { snippet: string; line: number } {
  const folded = fold(text);
  let at = -1;
  for (const needle of [...q.phrases, ...q.terms]) {
    const found = firstWordAt(folded, needle);
    if (found >= 0 && (at < 0 || found < at)) at = found;
  }
  if (at < 0) {
    const first = text.split(/\r\n|\r|\n/).find((l) => l.trim() !== "" && !l.startsWith("---")) ?? "";
    return { snippet: first.trim().slice(0, SNIPPET_LENGTH), line: 1 };
  }
  at = Math.min(at, text.length);
  let line = 1;
  let lineStart = 0;
  const breaks = /\r\n|\r|\n/g;
  let m: RegExpExecArray | null;
  while ((m = breaks.exec(text)) && m.index < at) {
    line++;
    lineStart = m.index + m[0].length;
  }
  const nextBreak = text.slice(lineStart).search(/[\r\n]/);
  const lineEnd = nextBreak < 0 ? text.length : lineStart + nextBreak;
  const start = Math.max(lineStart, at - SNIPPET_BEFORE);
  const end = Math.min(lineEnd, start + SNIPPET_LENGTH);
  let out = text.slice(start, end).trim();
  if (start > lineStart) out = "…" + out;
  if (end < lineEnd) out += "…";
  return { snippet: out, line };
}
