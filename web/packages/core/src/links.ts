// Where each link of each note points, which notes link to a file, which links point nowhere,
// and which notes carry which tag. Targets resolve by one fixed order of rules, so that vaults
// brought in from other note applications keep working links without rewriting.
import { parseNote, type NoteLink, type NoteParseResult } from "./note";
import { basename, dirname, fileKind, pathKey } from "./paths";

const MARKDOWN_EXTENSION = /\.(?:md|markdown)$/i;

function withoutMarkdownExtension(path: string): string {
  return path.replace(MARKDOWN_EXTENSION, "");
}

function componentCount(path: string): number {
  let n = 1;
  for (let i = path.indexOf("/"); i >= 0; i = path.indexOf("/", i + 1)) n++;
  return n;
}

export class LinkResolver {
  /** The vault paths it resolves against, in the order given. */
  readonly paths: readonly string[];
  private readonly byKey = new Map<string, string>();
  private readonly byName = new Map<string, string[]>();

  constructor(paths: Iterable<string>) {
    // Full paths first: a file whose own path has a key always wins over a Markdown file that
    // reaches the key by dropping its extension.
    const list = [...paths];
    this.paths = list;
    for (const path of list) this.byKey.set(pathKey(path), path);
    for (const path of list) {
      if (fileKind(path) !== "markdown") continue;
      const key = pathKey(withoutMarkdownExtension(path));
      if (!this.byKey.has(key)) this.byKey.set(key, path);
    }
    for (const path of list) {
      const name = basename(path);
      const key = pathKey(fileKind(path) === "markdown" ? withoutMarkdownExtension(name) : name);
      const same = this.byName.get(key);
      if (same) same.push(path);
      else this.byName.set(key, [path]);
    }
  }

  /** The vault path that a link target written in the note at `from` names, or null. */
  resolve(target: string, from: string): string | null {
    if (target === "") return from;
    let t = target.startsWith("./") ? target.slice(2) : target;
    t = t.replace(/^\/+/, "");
    if (t === "") return null;
    const exact = this.byKey.get(pathKey(t));
    if (exact !== undefined) return exact;
    const folder = dirname(from);
    if (folder !== "") {
      const relative = this.byKey.get(pathKey(folder + "/" + t));
      if (relative !== undefined) return relative;
    }
    // Path-like targets are never matched by name, and ".." is not interpreted.
    if (t.includes("/")) return null;
    const candidates = this.byName.get(pathKey(MARKDOWN_EXTENSION.test(t) ? withoutMarkdownExtension(t) : t));
    if (candidates === undefined || candidates.length === 0) return null;
    const here = candidates.find((p) => dirname(p) === folder);
    if (here !== undefined) return here;
    let best = candidates[0]!;
    for (const c of candidates) {
      const dc = componentCount(c) - componentCount(best);
      if (dc < 0 || (dc === 0 && (c.length < best.length || (c.length === best.length && c < best)))) best = c;
    }
    return best;
  }
}

export interface LinkGraphFile {
  path: string;
  content?: string;
}

export interface OutgoingLink {
  link: NoteLink;
  to: string | null;
}

export interface Backlink {
  from: string;
  link: NoteLink;
}

export interface LinkGraph {
  notes: Map<string, NoteParseResult>;
  outgoing: Map<string, OutgoingLink[]>;
  backlinks: Map<string, Backlink[]>;
  unresolved: Map<string, NoteLink[]>;
  /** Tag lower-cased -> the notes carrying it, each once. */
  tags: Map<string, string[]>;
  resolver: LinkResolver;
}

/** Reads one note for the graph; a caller that keeps earlier results hands in its own. */
export type NoteParser = (content: string, path: string) => NoteParseResult;

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

/**
 * The graph of the files. Given the graph built before, a rebuild over the same paths keeps its
 * resolver and the resolved links of every note the parser gives back unchanged (the same result
 * object), so that a change to one note resolves only that note's links again.
 */
export function buildLinkGraph(files: Iterable<LinkGraphFile>, parse: NoteParser = parseNote, previous?: LinkGraph): LinkGraph {
  const list = [...files];
  const paths = list.map((f) => f.path);
  const same = previous !== undefined && sameList(previous.resolver.paths, paths);
  const resolver = same ? previous.resolver : new LinkResolver(paths);
  const graph: LinkGraph = {
    notes: new Map(),
    outgoing: new Map(),
    backlinks: new Map(),
    unresolved: new Map(),
    tags: new Map(),
    resolver,
  };
  for (const file of list) {
    if (file.content === undefined || file.content === null || fileKind(file.path) !== "markdown") continue;
    const note = parse(file.content, file.path);
    graph.notes.set(file.path, note);
    const outgoing =
      (same && previous.notes.get(file.path) === note && previous.outgoing.get(file.path)) ||
      note.links.map((link) => ({ link, to: resolver.resolve(link.target, file.path) }));
    for (const { link, to } of outgoing) {
      if (to === null) {
        pushTo(graph.unresolved, file.path, link);
      } else if (to !== file.path) {
        pushTo(graph.backlinks, to, { from: file.path, link });
      }
    }
    graph.outgoing.set(file.path, outgoing);
    const seen = new Set<string>();
    for (const { tag } of note.tags) {
      const lower = tag.toLowerCase();
      if (seen.has(lower)) continue;
      seen.add(lower);
      pushTo(graph.tags, lower, file.path);
    }
  }
  return graph;
}

function pushTo<K, V>(map: Map<K, V[]>, key: K, value: V): void {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}
