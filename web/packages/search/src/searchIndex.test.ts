import { describe, expect, it } from "vitest";
import { FIRST_FOLD_BLOCK, FOLD_BLOCK, SearchIndex, snippet } from "./searchIndex";
import { fold, parseQuery, tokenize, type Query } from "./text";

function index(notes: Record<string, string>): SearchIndex {
  const idx = new SearchIndex();
  for (const [path, text] of Object.entries(notes)) idx.set(path, text);
  return idx;
}

/** Sets or (for null) removes a note in the index and in the record of what it should hold. */
function change(idx: SearchIndex, notes: Record<string, string>, path: string, text: string | null): void {
  if (text === null) {
    idx.remove(path);
    delete notes[path];
  } else {
    idx.set(path, text);
    notes[path] = text;
  }
}

const paths = (idx: SearchIndex, q: string, limit?: number) => idx.search(q, limit).map((h) => h.path);

describe("SearchIndex matching", () => {
  const idx = index({
    "Café.md": "Meeting at the café tomorrow",
    "cafeteria.md": "Lunch in the cafeteria",
    "plain.md": "The cafe on the corner",
    "beta.md": "alpha and betamax",
    "alpha.md": "alpha only",
    "tags/p.md": "#project here",
    "tags/pa.md": "#project/alpha here",
    "tags/ps.md": "#projects here",
    "inbox/one.md": "first",
    "Inbox/two.md": "second",
    "apple.md": "a red apple",
    "bigapple.md": "a red big apple",
    "Budget.md": "numbers only",
  });

  it.each([
    ["caf", ["Café.md", "cafeteria.md", "plain.md"]],
    ["alpha -beta", ["alpha.md", "tags/pa.md"]],
    ["tag:project", ["tags/p.md", "tags/pa.md"]],
    ["-tag:project", ["tags/p.md", "tags/pa.md"]],
    ["tag:project/alpha", ["tags/pa.md"]],
    ['"red ap"', ["apple.md"]],
    ['"a red big ap"', ["bigapple.md"]],
    ['"red big"', ["bigapple.md"]],
    ['"big red"', []],
    ["budget", ["Budget.md"]],
    ["path:inbox", ["inbox/one.md", "Inbox/two.md"]],
    ["file:caf", ["Café.md", "cafeteria.md"]],
    ["nothing", []],
    ["", []],
  ])("%s", (q, expected) => {
    expect(paths(idx, q).sort()).toEqual([...expected].sort());
  });

  it("weighs exact terms above prefixes", () => {
    const i = index({ "x.md": "at the cafe", "y.md": "at the cafeteria" });
    const hits = i.search("cafe");
    const score = (p: string) => hits.find((h) => h.path === p)!.score;
    expect(score("y.md") / score("x.md")).toBeCloseTo(0.7);
  });

  it("gives filter-only queries score 0, ordered by path", () => {
    const hits = idx.search("path:inbox");
    expect(hits.map((h) => [h.path, h.score])).toEqual([["inbox/one.md", 0], ["Inbox/two.md", 0]]);
  });

  it("needs every word, and respects the limit", () => {
    expect(paths(idx, "red apple")).toEqual(expect.arrayContaining(["apple.md", "bigapple.md"]));
    expect(paths(idx, "red zebra")).toEqual([]);
    expect(idx.search("red", 1)).toHaveLength(1);
  });

  it("excludes only by body words, not by the name", () => {
    const i = index({ "beta notes.md": "alpha words", "other.md": "alpha beta" });
    expect(paths(i, "alpha -beta")).toEqual(["beta notes.md"]);
  });
});

describe("SearchIndex exclusions and tag filters", () => {
  // Notes where a term sits in the name only, in the body only, in both; a note with no words;
  // tags nested and repeated. Exclusions subtract posting sets and tags come from their own
  // table, so each case is checked against what reading every note would give.
  const idx = index({
    "beta notes.md": "alpha words #work",
    "both beta.md": "alpha beta #work/deep",
    "body.md": "alpha beta betamax #play",
    "empty.md": "",
    "marks.md": "!!! ... ---",
    "gamma.md": "gamma only #worker",
    "twice.md": "beta beta alpha #Work",
  });

  it.each([
    ["alpha -beta", ["beta notes.md"]],
    ["alpha -bet", ["beta notes.md"]],
    ["alpha -nothing", ["beta notes.md", "both beta.md", "body.md", "twice.md"]],
    ["-beta", ["beta notes.md", "empty.md", "marks.md", "gamma.md"]],
    ["-nothing", ["beta notes.md", "both beta.md", "body.md", "empty.md", "marks.md", "gamma.md", "twice.md"]],
    ["-notes", ["beta notes.md", "both beta.md", "body.md", "empty.md", "marks.md", "gamma.md", "twice.md"]],
    ['alpha -"beta words"', []],
    ['alpha -"betamax"', ["beta notes.md", "both beta.md", "twice.md"]],
    ["-tag:work", ["beta notes.md", "both beta.md", "twice.md"]],
    ["tag:work", ["beta notes.md", "both beta.md", "twice.md"]],
    ["tag:work -beta", ["beta notes.md"]],
    ["tag:work tag:work/deep", ["both beta.md"]],
    ["tag:work tag:play", []],
    ["tag:wor", []],
    ["alpha tag:play", ["body.md"]],
    ["tag:nothing -beta", []],
    // A rare word less a common prefix: its few notes are read rather than the prefix's postings.
    ["gamma -wor", []],
    ["gamma -a", ["gamma.md"]],
  ])("%s", (q, expected) => {
    expect(paths(idx, q).sort()).toEqual([...expected].sort());
  });

  it("keeps the order and scores of the results an exclusion leaves", () => {
    const notes: Record<string, string> = {};
    for (let i = 0; i < 40; i++) notes[`n${String(i).padStart(2, "0")}.md`] = `word ${"filler ".repeat(i % 7)}${i % 3 === 0 ? "skip" : "keep"}`;
    const i = index(notes);
    const kept = i.search("word").filter((h) => !notes[h.path]!.includes("skip"));
    expect(i.search("word -skip")).toEqual(kept.map((h) => ({ ...h, snippet: expect.any(String) })));
  });

  it("answers a tag filter asked again after tags changed as an index built afresh does", () => {
    const notes: Record<string, string> = { "a.md": "alpha #one", "b.md": "alpha #one/two", "c.md": "alpha" };
    const i = index(notes);
    const steps: [path: string, text: string | null][] = [
      ["c.md", "alpha #one/three"],
      ["a.md", "alpha"],
      ["b.md", null],
      ["d.md", "no tags at all"],
      ["a.md", "alpha #one #two"],
    ];
    const queries = ["tag:one", "tag:one/two", "tag:one tag:one/three", "alpha tag:one", "tag:two -alpha"];
    for (const [path, text] of steps) {
      for (const q of queries) i.search(q);
      change(i, notes, path, text);
      const fresh = index(notes);
      for (const q of queries) expect(i.search(q), `${q} after ${path}`).toEqual(fresh.search(q));
    }
  });

  it("follows notes as they change and go", () => {
    const i = index({ "a.md": "alpha #one", "b.md": "alpha beta #one/two" });
    i.set("a.md", "alpha beta #two");
    i.remove("b.md");
    i.set("c.md", "alpha");
    expect(paths(i, "alpha -beta")).toEqual(["c.md"]);
    expect(paths(i, "tag:one")).toEqual([]);
    expect(paths(i, "tag:two")).toEqual(["a.md"]);
    // Twice in a row: what one query marks is cleared for the next.
    expect(paths(i, "-beta")).toEqual(["c.md"]);
    expect(paths(i, "alpha").sort()).toEqual(["a.md", "c.md"]);
  });
});

describe("SearchIndex order of hits", () => {
  // Many equal scores (the order falls to the paths), numbers in paths (locale-aware order), and
  // phrases that most candidates fail, so the best hits are taken in several batches.
  const notes: Record<string, string> = {};
  for (let i = 0; i < 120; i++) {
    // "red apple fig apple tail" has both pairs of the phrase red apple tail but not the phrase.
    const words = i % 4 === 0 ? "red apple" : i % 4 === 1 ? "red big apple red apple fig apple tail" : i % 4 === 2 ? "apple red" : "red";
    notes[`f${i % 7}/note ${i}.md`] = `${words} ${"filler ".repeat(i % 5)}tail`;
  }
  const idx = index(notes);
  const collator = new Intl.Collator(undefined, { numeric: true });

  it.each(["red", "apple", '"red apple"', '"red ap"', "red -big", "tail", "-big", "path:f3", 'tail "apple red"', "re ap", '"red apple tail"'])("%s", (q) => {
    const all = idx.search(q, 1_000);
    expect(all.length).toBeGreaterThan(0);
    const plain = [...all].sort((a, b) => b.score - a.score || collator.compare(a.path, b.path));
    expect(all).toEqual(plain);
    for (const limit of [0, 1, 2, 7, 29, 30, 31, all.length - 1, all.length, all.length + 1]) {
      expect(idx.search(q, limit), `limit ${limit}`).toEqual(all.slice(0, Math.max(0, limit)));
    }
  });

  // Each note read whole: the phrase's words one after another, the last as a prefix.
  const holds = (text: string, phrase: string[]) => {
    const words = tokenize(text);
    return words.some((_, at) => phrase.every((w, j) => (j < phrase.length - 1 ? words[at + j] === w : words[at + j]?.startsWith(w))));
  };

  it.each([
    ['"red apple"', ["red", "apple"], []],
    ['"red ap"', ["red", "ap"], []],
    ['"red apple tail"', ["red", "apple", "tail"], []],
    ['tail "apple red"', ["apple", "red"], ["tail"]],
    ['"big apple" red', ["big", "apple"], ["red"]],
  ])("finds every note holding %s and no other, at any limit", (q, phrase, words) => {
    const expected = Object.keys(notes).filter((p) => holds(notes[p]!, phrase) && words.every((w) => tokenize(notes[p]!).some((t) => t.startsWith(w))));
    expect(expected.length).toBeGreaterThan(0);
    expect(paths(idx, q, 1_000).sort()).toEqual(expected.sort());
    for (const limit of [1, 3, 50]) expect(paths(idx, q, limit)).toEqual(paths(idx, q, 1_000).slice(0, limit));
  });
});

describe("SearchIndex scores", () => {
  // The ranking worked out plainly, note by note and term by term: a word that is one indexed term
  // and a word that begins several must score as this does.
  function plainScores(notes: Record<string, string>, words: string[]): Map<string, number> {
    const docs = Object.entries(notes).map(([path, text]) => {
      const body = tokenize(text);
      const name = new Set(tokenize(path.slice(path.lastIndexOf("/") + 1).replace(/\.md$/i, "")));
      const count = (term: string) => body.filter((t) => t === term).length + (name.has(term) ? 2 : 0);
      return { path, len: body.length, count, terms: new Set([...body, ...name]) };
    });
    const n = docs.length;
    const avg = docs.reduce((sum, d) => sum + d.len, 0) / n;
    const scores = new Map<string, number>();
    for (const d of docs) {
      let sum = 0;
      for (const word of words) {
        let best = 0;
        for (const term of d.terms) {
          if (!term.startsWith(word)) continue;
          const df = docs.filter((o) => o.terms.has(term)).length;
          const idf = Math.log(1 + (n - df + 0.5) / (df + 0.5));
          const f = d.count(term);
          best = Math.max(best, (idf * (term === word ? 1 : 0.7) * f * 2.2) / (f + 1.2 * (1 - 0.75 + (0.75 * d.len) / avg)));
        }
        if (best === 0) sum = NaN;
        sum += best;
      }
      if (!Number.isNaN(sum)) scores.set(d.path, sum);
    }
    return scores;
  }

  const vocabulary = ["plan", "planet", "planning", "fig", "figure", "zeta", "mango", "man"];
  const notes: Record<string, string> = {};
  for (let i = 0; i < 40; i++) {
    const words = Array.from({ length: 3 + (i % 9) }, (_, j) => vocabulary[(i * 7 + j * j * 3) % vocabulary.length]);
    notes[`n${i % 3}/${vocabulary[i % vocabulary.length]} ${i}.md`] = words.join(" ");
  }
  const idx = index(notes);

  it.each(["zeta", "mango", "plan", "plann", "man", "fig zeta", "zeta mango", "planet fig", "pla man"])("%s", (query) => {
    const expected = plainScores(notes, tokenize(query));
    const hits = idx.search(query, 1_000);
    expect(hits.map((h) => h.path).sort()).toEqual([...expected.keys()].sort());
    for (const hit of hits) expect(hit.score, hit.path).toBeCloseTo(expected.get(hit.path)!, 12);
  });
});

describe("SearchIndex prepared ahead of its first query", () => {
  // What prepare builds ahead (terms and paths in order, scratch, norms) must follow the changes
  // that come after it, as the lazy building does.
  it("answers each step as an index built afresh, never prepared, does", () => {
    const queries = ["alp", "alpha", "zeta", '"alpha be"', "alpha -beta", "tag:t", "path:b", "new"];
    const steps: [path: string, text: string | null][] = [
      ["b/one.md", "alpha beta #t"],
      ["a/two.md", "alpha zeta"],
      ["a/two.md", "new words alpha"],
      ["b/one.md", null],
      ["c/10.md", "alpha beta gamma"],
      ["c/9.md", "alphabet"],
    ];
    const notes: Record<string, string> = {};
    const prepared = new SearchIndex();
    prepared.prepare();
    for (const [path, text] of steps) {
      change(prepared, notes, path, text);
      prepared.prepare();
      const fresh = index(notes);
      for (const q of queries) expect(prepared.search(q), `${q} after ${path}`).toEqual(fresh.search(q));
    }
  });
});

describe("SearchIndex updates", () => {
  it("replaces and removes notes, dropping terms and reusing slots", () => {
    const idx = index({ "a.md": "unique words here", "b.md": "other words" });
    idx.set("a.md", "replaced text");
    expect(paths(idx, "unique")).toEqual([]);
    expect(paths(idx, "replaced")).toEqual(["a.md"]);
    idx.remove("a.md");
    idx.remove("missing.md");
    expect(idx.size).toBe(1);
    expect(paths(idx, "replaced")).toEqual([]);
    idx.set("c.md", "words again");
    expect(paths(idx, "words").sort()).toEqual(["b.md", "c.md"]);
    expect(idx.size).toBe(2);
  });
});

describe("snippets", () => {
  it("shows the line around the first word match, with ellipses where the line goes on", () => {
    const long = "x".repeat(100) + " target " + "y".repeat(200);
    const idx = index({ "n.md": "# Title\r\nsecond line\n" + long + "\nlast" });
    const [hit] = idx.search("target");
    expect(hit!.line).toBe(3);
    expect(hit!.snippet.startsWith("…")).toBe(true);
    expect(hit!.snippet.endsWith("…")).toBe(true);
    expect(hit!.snippet).toContain("target");
    expect(hit!.snippet.length).toBe(162);
  });

  it("matches only where a word starts, and falls back to the first text line", () => {
    const idx = index({ "n.md": "---\ntags: [x]\n---\n\nretarget first\ntarget second" });
    expect(idx.search("target")[0]).toMatchObject({ snippet: "target second", line: 6 });
    expect(idx.search("tag:x")[0]).toMatchObject({ snippet: "tags: [x]", line: 1 });
  });

  it("prefers the earliest of phrases and terms", () => {
    const idx = index({ "n.md": "zeta line\nalpha beta line" });
    expect(idx.search('zeta "alpha beta"')[0]?.line).toBe(1);
  });
});

describe("snippets found a line at a time", () => {
  // The whole note folded at once, as the snippet's place is defined: the line-at-a-time walk must
  // land on the same place, also where folding changes a line's length.
  function wholeText(text: string, q: Query): { snippet: string; line: number } {
    const folded = fold(text);
    let at = -1;
    for (const needle of [...q.phrases, ...q.terms]) {
      for (let i = folded.indexOf(needle); needle && i >= 0; i = folded.indexOf(needle, i + 1)) {
        if (i === 0 || !/[\p{L}\p{N}_]/u.test(String.fromCodePoint(folded.codePointAt(i - 1)!))) {
          if (at < 0 || i < at) at = i;
          break;
        }
      }
    }
    if (at < 0) {
      const first = text.split(/\r\n|\r|\n/).find((l) => l.trim() !== "" && !l.startsWith("---")) ?? "";
      return { snippet: first.trim().slice(0, 160), line: 1 };
    }
    const before = text.slice(0, Math.min(at, text.length));
    const line = before.split(/\r\n|\r|\n/).length;
    const lineStart = before.length - before.split(/\r\n|\r|\n/).at(-1)!.length;
    const rest = text.slice(lineStart).search(/[\r\n]/);
    const lineEnd = rest < 0 ? text.length : lineStart + rest;
    const start = Math.max(lineStart, before.length - 60);
    const end = Math.min(lineEnd, start + 160);
    const out = text.slice(start, end).trim();
    return { snippet: (start > lineStart ? "…" : "") + out + (end < lineEnd ? "…" : ""), line };
  }

  const long = "lead ".repeat(30) + "target " + "tail ".repeat(40);
  const texts = [
    "plain\ntarget here",
    "# Title\r\nsecond line\r\n" + long + "\r\nlast",
    "one\rtwo target\rthree",
    "Ĳssel ﬁle ﬂow\nÇafé target ﬁnal",
    "ΣΑΣ ΟΔΟΣ\nΟΔΟΣ target",
    "İİİ wide\nİstanbul target",
    "ﬃ".repeat(80) + " target " + "tail ".repeat(30),
    "re" + "target\nsub_target\n_target\n9target\ntarget",
    "red\napple\nred apple",
    "---\ntags: [x]\n---\n\nno hit",
    "",
    "\n\n\r\n",
    "ends with target",
    "𝒜𝒷 target\n𝒜 tar",
    // Lines before the match that fold longer move the place the snippet is cut at.
    "ﬃ ".repeat(20) + "\n" + long,
    "ﬃ".repeat(100) + "\nx\n" + "ﬁ".repeat(10) + " target",
    // Notes longer than a block of folding: the match in a later block, after lines that fold
    // longer, on one long line, and with the block's end falling before, inside and after a "\r\n".
    "ﬃ line\r\n".repeat(600) + "Çafé target",
    "ΟΔΟΣ\n".repeat(FOLD_BLOCK) + "ΣΑΣ tar target",
    "lead ".repeat(FOLD_BLOCK) + "target",
    "x\n".repeat(FOLD_BLOCK) + long,
    ...[-2, -1, 0, 1].map((pad) => "y".repeat(FOLD_BLOCK + pad) + "\r\n" + "target"),
    "x\n".repeat(FOLD_BLOCK) + "retarget " + "ﬁ".repeat(FOLD_BLOCK) + "\rfinal target",
    // A word reaching across the block's size: "target" inside "retarget" is no match.
    "y".repeat(FOLD_BLOCK - 2) + "retarget end\nlast target",
    // The first blocks are smaller, each twice the one before: the same around their ends.
    ...[-2, -1, 0, 1].map((pad) => "y".repeat(FIRST_FOLD_BLOCK + pad) + "\r\n" + "target"),
    ...[-2, -1, 0, 1].map((pad) => "z\n".repeat((3 * FIRST_FOLD_BLOCK + pad) >> 1) + "\r\n" + "target"),
    "y".repeat(FIRST_FOLD_BLOCK - 2) + "retarget end\nlast target",
    "ﬃ line\n".repeat(FIRST_FOLD_BLOCK >> 3) + "ΟΔΟΣ\r".repeat(FIRST_FOLD_BLOCK >> 2) + "Çafé target",
  ];
  const queries = ["target", "tar", "ﬁle", "ΟΔΟΣ", "istanbul", '"red apple"', 'ﬁnal "cafe target"', "nothing", "tag:x", "𝒶𝒷", "target final"];

  it.each(texts.map((text) => [JSON.stringify(text).slice(0, 40), text]))("%s", (_, text) => {
    for (const query of queries) {
      const q = parseQuery(query);
      expect(snippet(text, q), query).toEqual(wholeText(text, q));
    }
  });
});
