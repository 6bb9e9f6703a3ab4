// Seeded fixtures for the web core benchmark, made by the rules of the native vault generator
// (bench/fixtures/note_vault.cpp): the same folders, titles, tags, link mix, fenced code, task
// lists and a few accented words. A 32-bit generator stands in for SplitMix64, so the bytes differ
// from the native fixture while the shape is the same; the same seed always gives the same text.

export function rng(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    below: (n) => Math.floor(next() * n),
    skewed: (n) => {
      const u = next();
      return Math.floor(n * u * u * u);
    },
    chance: (p) => next() < p,
  };
}

const SYLLABLES = ["ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "den", "mar", "tel", "qui", "bra", "sto", "pel", "gor",
  "an", "er", "in", "ol", "us", "ith", "cor", "fen"];
const FOLDERS = ["projects", "journal", "areas", "reading", "meetings", "people", "ideas", "research", "archive", "travel",
  "recipes", "inbox"];
const TAGS = ["project/alpha", "project/beta", "project/gamma", "status/todo", "status/done", "status/waiting", "idea",
  "reading", "meeting", "person", "area/health", "area/money", "area/home", "travel", "recipe", "draft", "review",
  "2024/05", "important", "someday"];
const ACCENTED = ["café", "naïve", "Ärger", "façade", "jalapeño", "Zürich", "résumé", "smörgåsbord"];

let vocabulary = null;
function words() {
  if (vocabulary === null) {
    const r = rng(7);
    vocabulary = Array.from({ length: 4000 }, () => {
      let w = "";
      const parts = 1 + r.below(3);
      for (let p = 0; p < parts; p++) w += SYLLABLES[r.below(SYLLABLES.length)];
      return w;
    });
  }
  return vocabulary;
}

const capital = (w) => w[0].toUpperCase() + w.slice(1);

function sentence(r, count) {
  const vocab = words();
  const out = [];
  for (let i = 0; i < count; i++) {
    if (r.chance(0.01)) out.push(ACCENTED[r.below(ACCENTED.length)]);
    else out.push(i === 0 ? capital(vocab[r.skewed(vocab.length)]) : vocab[r.skewed(vocab.length)]);
  }
  return out.join(" ") + ".";
}

export function notePath(index, title) {
  const folder = FOLDERS[index % FOLDERS.length];
  return (index % 3 === 0 ? `${folder}/${2020 + (index % 5)}` : folder) + `/${title}.md`;
}

export function noteText(index, titles, { seed = 20241216, bytes = 4096, big = false } = {}) {
  const r = rng(seed * 31 + index);
  const target = big ? bytes : Math.floor(bytes / 2) + r.below(bytes);
  let text = "";
  if (r.chance(0.3)) text += `---\ntitle: ${titles[index]}\ncreated: 2024-05-0${1 + r.below(9)}\n---\n`;
  text += `# ${titles[index]}\n\n`;
  const tagCount = r.below(4);
  for (let t = 0; t < tagCount; t++) text += (t ? " #" : "#") + TAGS[r.skewed(TAGS.length)];
  if (r.chance(0.05)) text += " #project/alpha";
  text += "\n\n";
  for (let paragraph = 0; text.length < target; paragraph++) {
    if (paragraph % 4 === 1) text += `## ${sentence(r, 3)}\n\n`;
    const parts = [];
    const sentences = 2 + r.below(5);
    for (let s = 0; s < sentences; s++) parts.push(sentence(r, 6 + r.below(12)));
    let para = parts.join(" ");
    if (r.chance(0.6)) {
      const other = titles[r.below(titles.length)];
      para += r.chance(0.2) ? ` See [[${other}|this one]].` : ` See [[${other}]].`;
    }
    if (r.chance(0.15)) {
      const other = r.below(titles.length);
      para += ` Also [the note](${notePath(other, titles[other]).replace(/ /g, "%20")}).`;
    }
    if (r.chance(0.03)) para += " More at https://example.com/page.";
    text += para + "\n\n";
    if (r.chance(0.08)) text += "```js\n// #not-a-tag [[not-a-link]]\nconst x = 1;\n```\n\n";
    if (r.chance(0.1)) text += `- [ ] ${sentence(r, 5)}\n- [x] ${sentence(r, 4)}\n\n`;
  }
  return text;
}

/** The vault: `notes` notes (the first `bigNotes` of about 1 MB) and some attachments. */
export function vault({ seed = 20241216, notes = 10000, bigNotes = 3, attachments = 200 } = {}) {
  const r = rng(seed);
  const vocab = words();
  const titles = Array.from({ length: notes }, (_, i) =>
    `${capital(vocab[r.below(vocab.length)])} ${vocab[r.below(vocab.length)]} ${i}`);
  const files = titles.map((title, i) => ({
    path: notePath(i, title),
    content: noteText(i, titles, { seed, big: i < bigNotes, bytes: i < bigNotes ? 1 << 20 : 4096 }),
  }));
  const ext = [".png", ".txt", ".pdf"];
  for (let i = 0; i < attachments; i++) files.push({ path: `attachments/file-${i}${ext[i % 3]}` });
  return files;
}

/** A note of the vault's kind, 1 MB unless asked otherwise. */
export function bigNote(seed = 20241216, bytes = 1 << 20) {
  const titles = Array.from({ length: 1000 }, (_, i) => `Note ${i}`);
  return noteText(0, titles, { seed, big: true, bytes });
}

/** A 1 MB note of the vault's kind written as one line (its paragraphs joined by spaces). */
export function singleLineNote(seed = 20241216) {
  return bigNote(seed).replace(/\n+/g, " ");
}

/** Two versions of a text of `lines` lines, each with `edits` changed lines of its own. */
export function mergeCase({ lines = 20000, edits = 400, seed = 5 } = {}) {
  const r = rng(seed);
  const base = Array.from({ length: lines }, (_, i) => `line ${i}: ${sentence(r, 6)}\n`);
  const local = base.slice();
  const remote = base.slice();
  const step = Math.floor(lines / edits);
  for (let e = 0; e < edits; e++) {
    local[e * step] = `local edit ${e}\n`;
    remote[e * step + Math.floor(step / 2)] = `remote edit ${e}\n`;
  }
  return { base: base.join(""), local: local.join(""), remote: remote.join("") };
}

/** A Notion export of `files` files: pages with ids in nested folders, links between them, images. */
export function notionExport({ files = 5000, seed = 11 } = {}) {
  const r = rng(seed);
  const hex = () => Array.from({ length: 32 }, () => "0123456789abcdef"[r.below(16)]).join("");
  const encoder = new TextEncoder();
  const folders = Array.from({ length: 50 }, (_, i) => `Export/Area ${i} ${hex()}`);
  const pages = [];
  const entries = [];
  for (let i = 0; i < files; i++) {
    const folder = folders[r.below(folders.length)];
    if (i % 10 === 9) {
      entries.push({ path: `${folder}/image ${i}.png`, data: new Uint8Array(64) });
      continue;
    }
    pages.push(`${folder}/Page ${i} ${hex()}.md`);
  }
  for (const page of pages) {
    let text = `# ${page}\n\n${sentence(r, 40)}\n\n`;
    for (let l = 0; l < 5; l++) {
      const other = pages[r.below(pages.length)];
      const rel = "../" + other.split("/").slice(1).join("/");
      text += `See [${sentence(r, 2)}](${encodeURI(rel)}) and ${sentence(r, 10)}\n`;
    }
    entries.push({ path: page, data: encoder.encode(text) });
  }
  return entries;
}
