// The in-page full-text index: term ids, flat postings of (slot, weighted count) pairs, each note's
// body as an array of term ids, BM25 ranking with prefix matching, and snippets for the hits.
// Everything per posting lives in typed arrays so that 1,000 average notes cost a few megabytes.
import { extractTags, fold, isEmptyQuery, isWordCode, parseQuery, tokenize, type Query } from "./text";
import type { SearchHit } from "./types";

const K1 = 1.2;
const B = 0.75;
const TITLE_BOOST = 2;
/** Set on a posting's count when the term is in the note's name and not in its body. */
const NAME_ONLY = 1 << 30;
const COUNT = NAME_ONLY - 1;
const PREFIX_WEIGHT = 0.7;
const SNIPPET_BEFORE = 60;
const SNIPPET_LENGTH = 160;

interface Phrase {
  exact: number[];
  last: Set<number>;
  /** The same ids in a list, for probing the pair set. */
  lastIds: number[];
  /** The position in exact of its rarest word. */
  anchor: number;
}

// Each document keeps a small bit set of the pairs of adjacent terms in its body, so that most
// documents without a phrase are passed over without scanning their terms.
const PAIR_BITS = 4096;
const MAX_LAST_PROBES = 16;

function pairBit(a: number, b: number): number {
  return (Math.imul(Math.imul(a, 0x9e3779b1) ^ b, 0x85ebca6b) >>> 0) % PAIR_BITS;
}

function pairSet(tokens: Uint32Array): Uint32Array {
  const bits = new Uint32Array(PAIR_BITS / 32);
  for (let i = 0; i + 1 < tokens.length; i++) {
    const h = pairBit(tokens[i]!, tokens[i + 1]!);
    bits[h >>> 5]! |= 1 << (h & 31);
  }
  return bits;
}

function mayHavePair(bits: Uint32Array, a: number, b: number): boolean {
  const h = pairBit(a, b);
  return (bits[h >>> 5]! & (1 << (h & 31))) !== 0;
}

/** False when the document's pair set rules the phrase out; true means "maybe". */
function mayHavePhrase({ pairs }: Doc, { exact, lastIds }: Phrase): boolean {
  const k = exact.length;
  if (k === 0) return true;
  for (let j = 0; j + 1 < k; j++) if (!mayHavePair(pairs, exact[j]!, exact[j + 1]!)) return false;
  if (lastIds.length > MAX_LAST_PROBES) return true;
  for (let i = 0; i < lastIds.length; i++) if (mayHavePair(pairs, exact[k - 1]!, lastIds[i]!)) return true;
  return false;
}

/** The phrase as consecutive body tokens (after mayHavePhrase). */
function hasPhrase({ tokens }: Doc, { exact, last, anchor }: Phrase): boolean {
  const k = exact.length;
  if (k === 0) return tokens.some((id) => last.has(id));
  // Jump between places of the rarest exact word (a native search) and check the rest around it.
  const id = exact[anchor]!;
  outer: for (let at = tokens.indexOf(id, anchor); at >= 0; at = tokens.indexOf(id, at + 1)) {
    const i = at - anchor;
    if (i + k >= tokens.length) return false;
    for (let j = 0; j < k; j++) if (tokens[i + j] !== exact[j]) continue outer;
    if (last.has(tokens[i + k]!)) return true;
  }
  return false;
}

// The loops over postings are small functions of typed arrays alone, so that the engine compiles
// each once for every query form instead of running a large search method cold after each new form.

/**
 * Raises each posting's slot to its best score so far for the word; a slot scoring for the first
 * time (every score is above zero) is appended to touched. Answers touched's new count.
 */
function bestOfPostings(data: Int32Array, length: number, factor: number, norm: Float64Array, best: Float64Array, touched: Int32Array, count: number): number {
  for (let i = 0; i < length; i += 2) {
    const slot = data[i]!;
    const f = data[i + 1]! & COUNT;
    const score = (factor * f) / (f + norm[slot]!);
    const was = best[slot]!;
    if (was === 0) touched[count++] = slot;
    if (score > was) best[slot] = score;
  }
  return count;
}

/** Adds each touched slot's best to its total and counts the word for it, clearing best; answers scored's new count. */
function addBest(touched: Int32Array, count: number, best: Float64Array, total: Float64Array, matched: Uint16Array, scored: Int32Array, scoredCount: number): number {
  for (let i = 0; i < count; i++) {
    const slot = touched[i]!;
    if (matched[slot] === 0) scored[scoredCount++] = slot;
    total[slot]! += best[slot]!;
    matched[slot]!++;
    best[slot] = 0;
  }
  return scoredCount;
}

/** Marks the slots whose body holds the term (not its name alone). */
function markBodies({ data, length }: Postings, marks: Uint8Array): void {
  for (let i = 0; i < length; i += 2) if ((data[i + 1]! & NAME_ONLY) === 0) marks[data[i]!] = 1;
}

/** Copies to hits the candidates that scored for every word and hold no excluded word; answers how many. */
function scoredFor(candidates: Int32Array, count: number, matched: Uint16Array, words: number, excluded: Uint8Array, hits: Int32Array): number {
  let kept = 0;
  for (let i = 0; i < count; i++) {
    const slot = candidates[i]!;
    if (matched[slot] === words && excluded[slot] === 0) hits[kept++] = slot;
  }
  return kept;
}

/** Keeps, in place, the first count slots that are in the set; answers how many. */
function inSet(slots: Int32Array, count: number, set: Set<number>): number {
  let kept = 0;
  for (let i = 0; i < count; i++) if (set.has(slots[i]!)) slots[kept++] = slots[i]!;
  return kept;
}

/** Whether slot a ranks before slot b: the higher total, then the earlier path. */
function before(a: number, b: number, total: Float64Array, rank: Int32Array): boolean {
  return total[a]! > total[b]! || (total[a] === total[b] && rank[a]! < rank[b]!);
}

/** The best k of the first count slots, best first, kept in a small heap with the worst of them on top. */
function bestSlots(slots: Int32Array, count: number, k: number, total: Float64Array, rank: Int32Array): number[] {
  const heap = new Int32Array(Math.min(k, count));
  let size = 0;
  for (let i = 0; i < count; i++) {
    const slot = slots[i]!;
    let at: number;
    if (size < heap.length) {
      // Up from the bottom while it is worse than its parent.
      at = size++;
      while (at > 0) {
        const parent = (at - 1) >> 1;
        if (!before(heap[parent]!, slot, total, rank)) break;
        heap[at] = heap[parent]!;
        at = parent;
      }
    } else if (before(slot, heap[0]!, total, rank)) {
      // Down from the top while a child is worse.
      at = 0;
      for (;;) {
        const l = 2 * at + 1;
        if (l >= size) break;
        const r = l + 1;
        const worse = r < size && before(heap[l]!, heap[r]!, total, rank) ? r : l;
        if (!before(slot, heap[worse]!, total, rank)) break;
        heap[at] = heap[worse]!;
        at = worse;
      }
    } else continue;
    heap[at] = slot;
  }
  return Array.from(heap).sort((a, b) => (before(a, b, total, rank) ? -1 : 1));
}

/** Keeps, in place, the first count slots that rank after `last`; answers how many. */
function worseThan(slots: Int32Array, count: number, last: number, total: Float64Array, rank: Int32Array): number {
  let kept = 0;
  for (let i = 0; i < count; i++) if (before(last, slots[i]!, total, rank)) slots[kept++] = slots[i]!;
  return kept;
}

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
  pairs: Uint32Array;
}

/** A growable list of (slot, count) pairs; a count may carry NAME_ONLY. */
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

export class SearchIndex {
  private readonly docs: (Doc | undefined)[] = [];
  private readonly freeSlots: number[] = [];
  private readonly slotOf = new Map<string, number>();
  private readonly termIds = new Map<string, number>();
  private readonly termText: string[] = [];
  private readonly postings: (Postings | undefined)[] = [];
  /** Folded tag -> the slots of the notes carrying it, so a tag filter need not visit every note. */
  private readonly tagSlots = new Map<string, Set<number>>();
  /** A tag filter's slots (the tag's and those below it) as last gathered; dropped when any tags change. */
  private readonly taggedCache = new Map<string, Set<number>>();
  private sortedTerms: string[] | undefined;
  /** Body token count by slot. */
  private lengths = new Uint32Array(1024);
  /** Scratch counts by term id for set(); all zero between calls. */
  private counts = new Int32Array(1024);
  /** Each live path's place in locale-aware order, and the same by slot; dropped when a new path comes. */
  private pathRank: Map<string, number> | undefined;
  private slotRank = new Int32Array(0);
  /** Scratch for search(): per slot, zero between queries. */
  private total = new Float64Array(0);
  private best = new Float64Array(0);
  private matched = new Uint16Array(0);
  private norm = new Float64Array(0);
  /** The slots one word scored for, and the slots any word scored for, in the order they came. */
  private touched = new Int32Array(0);
  private scored = new Int32Array(0);
  /** 1 for a slot whose body holds an excluded term; zero between queries. */
  private excludedBody = new Uint8Array(0);
  /** The average length the norms were made for; 0 when they must be made again. */
  private normAvg = 0;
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
    // Counts per term id in a reused array, with the ids touched, instead of a map per note.
    const touched: number[] = [];
    const count = (id: number, by: number) => {
      if (id >= this.counts.length) {
        const grown = new Int32Array(Math.max(id + 1, this.counts.length * 2));
        grown.set(this.counts);
        this.counts = grown;
      }
      if (this.counts[id] === 0) touched.push(id);
      this.counts[id]! += by;
    };
    for (let i = 0; i < bodyTokens.length; i++) {
      const id = this.termId(bodyTokens[i]!);
      tokens[i] = id;
      count(id, 1);
    }
    const title = [...new Set(tokenize(name).map((t) => this.termId(t)))];
    for (const id of title) count(id, TITLE_BOOST);
    for (const id of touched) {
      const c = this.counts[id]!;
      this.postings[id]!.add(slot, c === TITLE_BOOST && title.includes(id) ? c | NAME_ONLY : c);
      this.counts[id] = 0;
    }
    const tags = extractTags(text).map(fold);
    if (tags.length > 0) this.taggedCache.clear();
    for (const tag of tags) {
      let slots = this.tagSlots.get(tag);
      if (slots === undefined) this.tagSlots.set(tag, (slots = new Set()));
      slots.add(slot);
    }
    this.docs[slot] = {
      path,
      name,
      foldedPath: fold(path),
      foldedName: fold(name),
      text,
      tags,
      tokens,
      title: Uint32Array.from(title),
      pairs: pairSet(tokens),
    };
    const rank = this.pathRank?.get(path);
    if (rank !== undefined && slot < this.slotRank.length) this.slotRank[slot] = rank;
    else this.pathRank = undefined;
    this.slotOf.set(path, slot);
    this.totalTokens += tokens.length;
    if (slot >= this.lengths.length) {
      const grown = new Uint32Array(Math.max(slot + 1, this.lengths.length * 2));
      grown.set(this.lengths);
      this.lengths = grown;
    }
    this.lengths[slot] = tokens.length;
    this.normAvg = 0;
  }

  remove(path: string): void {
    const slot = this.slotOf.get(path);
    if (slot === undefined) return;
    const doc = this.docs[slot]!;
    this.slotOf.delete(path);
    this.docs[slot] = undefined;
    this.freeSlots.push(slot);
    this.totalTokens -= doc.tokens.length;
    if (doc.tags.length > 0) this.taggedCache.clear();
    for (const tag of doc.tags) {
      const slots = this.tagSlots.get(tag)!;
      slots.delete(slot);
      if (slots.size === 0) this.tagSlots.delete(tag);
    }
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

  /**
   * Builds now what the next query would otherwise build before it can start: the terms in order,
   * the paths in order, and the per-note scratch and length norms. The worker calls it once
   * updates stop coming, so that a person's first search finds them ready.
   */
  prepare(): void {
    this.sortedTerms ??= [...this.termIds.keys()].sort();
    this.ranks();
    this.scratch();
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
    const words = [...q.terms, ...q.phrases.flatMap((p) => tokenize(p))];
    this.scratch();
    const { total, best, matched, norm, touched, scored } = this;
    let scoredCount = 0;
    let candidates: Int32Array | undefined;
    for (const word of words) {
      let touchedCount = 0;
      for (const id of this.expand(word)) {
        const p = this.postings[id]!;
        const df = p.count;
        const idf = Math.log(1 + (n - df + 0.5) / (df + 0.5));
        const weight = this.termText[id] === word ? 1 : PREFIX_WEIGHT;
        touchedCount = bestOfPostings(p.data, p.length, idf * weight * (K1 + 1), norm, best, touched, touchedCount);
      }
      scoredCount = addBest(touched, touchedCount, best, total, matched, scored, scoredCount);
      // Only documents that scored for this word can score for all of them.
      candidates = touched.subarray(0, touchedCount);
    }

    const tagged = q.tags.map((t) => this.taggedSlots(t));
    // Without words to start from, a tag filter's notes are the ones to check.
    if (!candidates && tagged.length > 0) candidates = Int32Array.from(tagged[0]!);
    const excludedIds = [...new Set(q.excluded.flatMap((w) => this.expand(w)))];
    if (excludedIds.length) this.markExcluded(excludedIds, candidates);
    const { excludedBody } = this;
    const phrases = q.phrases.map((p) => this.phrase(tokenize(p))).filter((p) => p !== undefined);
    const impossible = phrases.length < q.phrases.filter((p) => tokenize(p).length > 0).length;
    const filtered = q.paths.length > 0 || q.files.length > 0;
    // The per-slot arrays first: most candidates go without their note being read. A candidate is
    // a live note (removing a note takes it out of every posting and tag), so its note is read only
    // for what the arrays cannot tell; in a full scan every slot is read.
    const from = candidates ?? this.allSlots(slots);
    const hits = new Int32Array(from.length);
    let count = impossible ? 0 : scoredFor(from, from.length, matched, words.length, excludedBody, hits);
    for (const s of tagged) count = inSet(hits, count, s);
    if (filtered || phrases.length > 0 || !candidates) count = this.narrow(hits, count, q, phrases);
    const rank = this.ranks();
    // The best hits in order. With a phrase, the best batch is checked first, which is all a common
    // phrase needs; when some of it fail, the rest are checked at once and the best of those that
    // pass follow, instead of a batch of heaps, each over every candidate, for a rare phrase.
    const firstBatch = count > 0 ? bestSlots(hits, count, limit, total, rank) : [];
    let top = firstBatch;
    if (phrases.length > 0 && firstBatch.length > 0) {
      top = firstBatch.filter((slot) => this.holdsPhrases(slot, phrases));
      if (top.length < firstBatch.length) {
        count = worseThan(hits, count, firstBatch[firstBatch.length - 1]!, total, rank);
        let kept = 0;
        for (let i = 0; i < count; i++) if (this.holdsPhrases(hits[i]!, phrases)) hits[kept++] = hits[i]!;
        if (kept > 0) top.push(...bestSlots(hits, kept, limit - top.length, total, rank));
      }
    }
    const out = top.map((slot) => {
      const doc = this.docs[slot]!;
      return { path: doc.path, score: total[slot]!, ...snippet(doc.text, q) };
    });
    // Cleared whole: a native fill of the arrays costs less than visiting each scored slot again.
    if (scoredCount > 0) {
      total.fill(0);
      matched.fill(0);
    }
    if (excludedIds.length) excludedBody.fill(0);
    return out;
  }

  /**
   * Sizes the per-slot arrays for every slot, and makes the length norms for the current average.
   * total[slot] sums each word's best score; matched[slot] counts the words the slot scored for.
   * The arrays are kept between queries, all zero between them.
   */
  private scratch(): void {
    const slots = this.docs.length;
    if (this.total.length < slots) {
      this.total = new Float64Array(slots * 2);
      this.best = new Float64Array(slots * 2);
      this.matched = new Uint16Array(slots * 2);
      this.norm = new Float64Array(slots * 2);
      this.excludedBody = new Uint8Array(slots * 2);
      this.touched = new Int32Array(slots * 2);
      this.scored = new Int32Array(slots * 2);
      this.normAvg = 0;
    }
    // The length part of BM25 depends only on the document and the average: once per index state.
    const n = this.size;
    const avg = n === 0 ? 1 : this.totalTokens / n || 1;
    if (this.normAvg !== avg) {
      for (let slot = 0; slot < slots; slot++) this.norm[slot] = K1 * (1 - B + (B * this.lengths[slot]!) / avg);
      this.normAvg = avg;
    }
  }

  /** The slots of the notes with the tag or a tag below it ("a" also finds "a/b"). */
  private taggedSlots(tag: string): Set<number> {
    let out = this.taggedCache.get(tag);
    if (out) return out;
    const below = tag + "/";
    out = new Set<number>();
    for (const [name, slots] of this.tagSlots) {
      if (name === tag || name.startsWith(below)) for (const slot of slots) out.add(slot);
    }
    this.taggedCache.set(tag, out);
    return out;
  }

  /**
   * Marks in excludedBody the slots whose body holds one of the terms. Only the body counts: a
   * word of the name alone excludes nothing. The terms' postings are walked unless the
   * candidates' bodies are fewer words to read (a rare word less a common prefix).
   */
  private markExcluded(ids: number[], candidates: Int32Array | undefined): void {
    const { excludedBody } = this;
    let postingWork = 0;
    for (const id of ids) postingWork += this.postings[id]!.count;
    let scanWork = Infinity;
    if (candidates) {
      scanWork = 0;
      for (const slot of candidates) scanWork += this.lengths[slot]!;
    }
    if (scanWork < postingWork) {
      const excluded = new Set(ids);
      for (const slot of candidates!) if (this.docs[slot]!.tokens.some((id) => excluded.has(id))) excludedBody[slot] = 1;
      return;
    }
    for (const id of ids) markBodies(this.postings[id]!, excludedBody);
  }

  /** A phrase's words as term ids: all but the last exactly, the last as any term it begins. */
  private phrase(words: string[]): Phrase | undefined {
    if (words.length === 0) return undefined;
    const exact: number[] = [];
    for (const w of words.slice(0, -1)) {
      const id = this.termIds.get(w);
      if (id === undefined) return undefined;
      exact.push(id);
    }
    const lastIds = this.expand(words[words.length - 1]!);
    const last = new Set(lastIds);
    let anchor = 0;
    exact.forEach((id, i) => {
      if (this.postings[id]!.count < this.postings[exact[anchor]!]!.count) anchor = i;
    });
    return last.size ? { exact, last, lastIds, anchor } : undefined;
  }

  /**
   * Keeps, in place, the first count slots whose note is live, matches the path and file filters
   * and may hold the phrases (by its pair set); answers how many.
   */
  private narrow(slots: Int32Array, count: number, q: Query, phrases: Phrase[]): number {
    // Indexed loops: this runs once per query form before the engine has compiled it, and an
    // iterator per note and list costs more there than the checks themselves.
    const { paths, files } = q;
    let kept = 0;
    next: for (let i = 0; i < count; i++) {
      const doc = this.docs[slots[i]!];
      if (!doc) continue;
      for (let j = 0; j < paths.length; j++) if (!doc.foldedPath.includes(paths[j]!)) continue next;
      for (let j = 0; j < files.length; j++) if (!doc.foldedName.includes(files[j]!)) continue next;
      for (let j = 0; j < phrases.length; j++) if (!mayHavePhrase(doc, phrases[j]!)) continue next;
      slots[kept++] = slots[i]!;
    }
    return kept;
  }

  private holdsPhrases(slot: number, phrases: Phrase[]): boolean {
    const doc = this.docs[slot]!;
    for (let j = 0; j < phrases.length; j++) if (!hasPhrase(doc, phrases[j]!)) return false;
    return true;
  }

  /** Every slot, for a query with nothing to narrow the notes down from. */
  private allSlots(slots: number): Int32Array {
    const all = new Int32Array(slots);
    for (let slot = 0; slot < slots; slot++) all[slot] = slot;
    return all;
  }

  /** Each slot's place in the locale-aware order of paths, sorted again only after a new path came. */
  private ranks(): Int32Array {
    if (!this.pathRank) {
      const paths = [...this.slotOf.keys()].sort(collator.compare);
      this.pathRank = new Map(paths.map((p, i) => [p, i]));
      this.slotRank = new Int32Array(this.docs.length);
      for (const [path, slot] of this.slotOf) this.slotRank[slot] = this.pathRank.get(path)!;
    }
    return this.slotRank;
  }

}

function startsWord(folded: string, at: number): boolean {
  if (at === 0) return true;
  let i = at - 1;
  const unit = folded.charCodeAt(i);
  // A low surrogate: the character before is the whole pair.
  if (unit >= 0xdc00 && unit <= 0xdfff && i > 0) i--;
  return !isWordCode(folded.codePointAt(i)!);
}

function firstWordAt(folded: string, needle: string): number {
  if (!needle) return -1;
  for (let at = folded.indexOf(needle); at >= 0; at = folded.indexOf(needle, at + 1)) {
    if (startsWord(folded, at)) return at;
  }
  return -1;
}

const LINE_BREAK = /\r\n|\r|\n/g;

/** Where the line starting at `from` ends, and where the next one starts (-1 after the last line). */
function lineAt(text: string, from: number): [end: number, next: number] {
  LINE_BREAK.lastIndex = from;
  const end = LINE_BREAK.exec(text);
  return end ? [end.index, end.index + end[0].length] : [text.length, -1];
}

/**
 * How much of a note is folded at a time while looking for the first match: whole lines of about
 * this many characters. Folding and searching a block costs about as much as a single line, so a
 * note is walked in a few steps instead of one per line.
 */
export const FOLD_BLOCK = 2048;

/**
 * The first block's size; each next block is twice the one before, up to FOLD_BLOCK. Most hits match
 * near the top of their note (a title is there), and folding a block costs by its length, so a
 * snippet there folds a few lines, not a whole block.
 */
export const FIRST_FOLD_BLOCK = 256;

/** Where the block of whole lines starting at `from` ends: after the first line break at least `size` on. */
function blockEnd(text: string, from: number, size: number): number {
  if (from + size >= text.length) return text.length;
  LINE_BREAK.lastIndex = from + size;
  const end = LINE_BREAK.exec(text);
  return end ? end.index + end[0].length : text.length;
}

/**
 * The earliest place in the folded text where one of the needles starts a word, or -1. The text is
 * folded a block of whole lines at a time and the walk stops at the first block with a match: no
 * needle holds a line break, folding never reaches across one (nor does lower-casing's final-sigma
 * rule), and line breaks fold to themselves, so this is the place in the whole folded text without
 * folding all of it.
 */
function firstNeedleAt(text: string, needles: readonly string[]): number {
  if (needles.length === 0) return -1;
  let foldedStart = 0;
  for (let from = 0, size = FIRST_FOLD_BLOCK; from < text.length; size = Math.min(2 * size, FOLD_BLOCK)) {
    const end = blockEnd(text, from, size);
    const block = fold(text.slice(from, end));
    let at = -1;
    for (const needle of needles) {
      const found = firstWordAt(block, needle);
      if (found >= 0 && (at < 0 || found < at)) at = found;
    }
    if (at >= 0) return foldedStart + at;
    foldedStart += block.length;
    from = end;
  }
  return -1;
}

/** The first line that is not blank and does not start with "---", read no further than it. */
function firstTextLine(text: string): string {
  for (let from = 0; ; ) {
    const [end, next] = lineAt(text, from);
    const line = text.slice(from, end);
    if (line.trim() !== "" && !line.startsWith("---")) return line;
    if (next < 0) return "";
    from = next;
  }
}

/** The line around the first place the query's phrases or terms start a word, else the first text line. */
export function snippet(text: string, q: Query): { snippet: string; line: number } {
  let at = firstNeedleAt(text, [...q.phrases, ...q.terms]);
  if (at < 0) return { snippet: firstTextLine(text).trim().slice(0, SNIPPET_LENGTH), line: 1 };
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
