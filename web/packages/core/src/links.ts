// Where each link of each note points, which notes link to a file, which links point nowhere,
// and which notes carry which tag. Targets resolve by one fixed order of rules, so that vaults
// brought in from other note applications keep working links without rewriting.
import type { NoteLink, NoteParseResult } from "./note";
import { parseNoteLinks } from "./noteLinks";
import { dirname, fileKind, pathKey } from "./paths";

/** The length of a ".md" or ".markdown" ending, in any case of its ASCII letters, or 0. */
function markdownExtension(path: string): number {
  return endsWithExtension(path, ".md") ? 3 : endsWithExtension(path, ".markdown") ? 9 : 0;
}

/** Whether the path ends with the extension (a dot and lower-case ASCII letters) in any case. */
function endsWithExtension(path: string, ext: string): boolean {
  const start = path.length - ext.length;
  if (start < 0 || path.charCodeAt(start) !== 46 /* . */) return false;
  for (let i = 1; i < ext.length; i++) if ((path.charCodeAt(start + i) | 32) !== ext.charCodeAt(i)) return false;
  return true;
}

function componentCount(path: string): number {
  let n = 1;
  for (let i = path.indexOf("/"); i >= 0; i = path.indexOf("/", i + 1)) n++;
  return n;
}

/** Fewer components, then shorter, then smaller in code-unit order. */
function nearer(a: string, b: string): boolean {
  const dc = componentCount(a) - componentCount(b);
  return dc < 0 || (dc === 0 && (a.length < b.length || (a.length === b.length && a < b)));
}

/** The files that one name (without a Markdown extension) reaches, with the number of the folder
 *  of each (folders are numbered so that finding one in the same folder compares numbers). */
class NameEntry {
  readonly paths: string[] = [];
  readonly folders: number[] = [];
  /** The nearest of them to the root; found once, since it does not depend on the linking note. */
  nearest = "";
  /** Folder number -> the first of them in it, made once there are many. */
  private byFolder: Map<number, string> | null = null;

  add(path: string, folder: number): void {
    if (this.paths.length === 0 || nearer(path, this.nearest)) this.nearest = path;
    this.paths.push(path);
    this.folders.push(folder);
  }

  inFolder(folder: number): string | undefined {
    const folders = this.folders;
    if (folders.length <= 8) {
      for (let i = 0; i < folders.length; i++) if (folders[i] === folder) return this.paths[i];
      return undefined;
    }
    if (this.byFolder === null) {
      this.byFolder = new Map();
      for (let i = folders.length - 1; i >= 0; i--) this.byFolder.set(folders[i]!, this.paths[i]!);
    }
    return this.byFolder.get(folder);
  }
}

/** What one key reaches: the file whose key it is, and the files whose name it is (the file
 *  itself while one has the name, as most do). */
interface KeyEntry {
  exact: string | undefined;
  named: string | NameEntry | undefined;
}

/** Among the files one name reaches, the one a link from a note in the given folder means. */
function pick(named: string | NameEntry, folder: number): string {
  // A name with one file is that file wherever the link is.
  return typeof named === "string" ? named : (named.inFolder(folder) ?? named.nearest);
}

/** How many paths a resolver made in steps takes in between two pauses. */
const RESOLVER_STEP_PATHS = 256;

export class LinkResolver {
  private list: readonly string[] = [];
  private readonly byKey = new Map<string, KeyEntry>();
  /** The files by their own key split at its last "/": folder key -> rest of the key -> path. */
  private readonly byFolderKey = new Map<string, Map<string, string>>();
  /** Folder -> its number, for every folder that holds a file whose name another file has too. */
  private readonly folderNumbers = new Map<string, number>();
  /** For the note last resolved from: its path, its folder, the folder's files by the rest of
   *  their key, and the folder's number (-1: holds no file that shares its name). */
  private lastFrom: string | null = null;
  /** Targets that name the same file from every note, and that file: most links of a vault. */
  private readonly anywhere = new Map<string, string>();
  private folder = "";
  private folderKey = "";
  private inFolder: Map<string, string> | undefined;
  private folderNumber = -1;

  constructor(paths: Iterable<string> = []) {
    const steps = this.fill([...paths]);
    while (!steps.next().done);
  }

  /**
   * The resolver of the paths, made a few hundred paths at a time: the generator pauses between
   * them, so that a caller on the page's thread can let the page draw in between.
   */
  static *inSteps(paths: readonly string[]): Generator<void, LinkResolver> {
    const resolver = new LinkResolver();
    yield* resolver.fill(paths);
    return resolver;
  }

  /** The vault paths it resolves against, in the order given. */
  get paths(): readonly string[] {
    return this.list;
  }

  private *fill(list: readonly string[]): Generator<void> {
    this.list = list;
    // A key is made character by character and only "/" keys as "/": the key of a path without
    // its Markdown extension, and of its name, are pieces of the path's own key.
    const keys: string[] = [];
    const extensions: number[] = [];
    for (let i = 0; i < list.length; i++) {
      keys.push(pathKey(list[i]!));
      extensions.push(fileKind(list[i]!) === "markdown" ? markdownExtension(list[i]!) : -1);
      if (i % RESOLVER_STEP_PATHS === RESOLVER_STEP_PATHS - 1) yield;
    }
    const entry = (key: string) => {
      let e = this.byKey.get(key);
      if (e === undefined) this.byKey.set(key, (e = { exact: undefined, named: undefined }));
      return e;
    };
    // Full paths first: a file whose own path has a key always wins over a Markdown file that
    // reaches the key by dropping its extension.
    for (let i = 0; i < list.length; i++) {
      entry(keys[i]!).exact = list[i];
      if (i % RESOLVER_STEP_PATHS === RESOLVER_STEP_PATHS - 1) yield;
    }
    for (let i = 0; i < list.length; i++) {
      if (extensions[i]! >= 0) entry(keys[i]!.slice(0, keys[i]!.length - extensions[i]!)).exact ??= list[i];
      if (i % RESOLVER_STEP_PATHS === RESOLVER_STEP_PATHS - 1) yield;
    }
    for (let i = 0; i < list.length; i++) {
      const path = list[i]!;
      const key = keys[i]!;
      const slash = key.lastIndexOf("/");
      const rest = key.slice(slash + 1);
      const name = extensions[i]! > 0 ? rest.slice(0, rest.length - extensions[i]!) : rest;
      if (slash >= 0) {
        const folder = key.slice(0, slash);
        let inFolder = this.byFolderKey.get(folder);
        if (inFolder === undefined) this.byFolderKey.set(folder, (inFolder = new Map()));
        inFolder.set(rest, this.byKey.get(key)!.exact!);
        if (name !== rest) inFolder.set(name, this.byKey.get(key.slice(0, key.length - extensions[i]!))!.exact!);
      }
      const e = entry(name);
      if (e.named === undefined) {
        e.named = path;
      } else {
        if (typeof e.named === "string") {
          const first = e.named;
          e.named = new NameEntry();
          e.named.add(first, this.numberOf(dirname(first)));
        }
        e.named.add(path, this.numberOf(dirname(path)));
      }
      if (i % RESOLVER_STEP_PATHS === RESOLVER_STEP_PATHS - 1) yield;
    }
  }

  /** The number of a folder that holds a file some other file shares its name with. */
  private numberOf(folder: string): number {
    let number = this.folderNumbers.get(folder);
    if (number === undefined) this.folderNumbers.set(folder, (number = this.folderNumbers.size));
    return number;
  }

  /** The vault path that a link target written in the note at `from` names, or null. */
  resolve(target: string, from: string): string | null {
    if (target === "") return from;
    const known = this.anywhere.get(target);
    if (known !== undefined) return known;
    let start = target.startsWith("./") ? 2 : 0;
    while (target.charCodeAt(start) === 47 /* / */) start++;
    const t = start === 0 ? target : target.slice(start);
    if (t === "") return null;
    const key = pathKey(t);
    const entry = this.byKey.get(key);
    if (entry?.exact !== undefined) {
      this.anywhere.set(target, entry.exact);
      return entry.exact;
    }
    if (from !== this.lastFrom) {
      this.lastFrom = from;
      this.folder = dirname(from);
      this.folderKey = pathKey(this.folder);
      this.inFolder = this.byFolderKey.get(this.folderKey);
      this.folderNumber = this.folderNumbers.get(this.folder) ?? -1;
    }
    const pathLike = key.includes("/");
    if (this.folder !== "") {
      // A key is made character by character, so the key of folder/target is the two keys joined.
      const relative = pathLike ? this.byKey.get(this.folderKey + "/" + key)?.exact : this.inFolder?.get(key);
      if (relative !== undefined) return relative;
    }
    // Path-like targets are never matched by name, and ".." is not interpreted.
    if (pathLike) return null;
    const ext = markdownExtension(t);
    const named = ext === 0 ? entry?.named : this.byKey.get(pathKey(t.slice(0, t.length - ext)))?.named;
    if (named === undefined) return null;
    // The one file of a name, for a target without a Markdown ending: a file in the linking note's
    // folder that the target reaches has the target for its name, so it is that file too. (With
    // an ending, "Plan.md" also reaches a "Plan.md.md" there, whose name is another.)
    if (ext === 0 && typeof named === "string") this.anywhere.set(target, named);
    return pick(named, this.folderNumber);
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
export function buildLinkGraph(files: Iterable<LinkGraphFile>, parse: NoteParser = parseNoteLinks, previous?: LinkGraph): LinkGraph {
  const steps = linkGraphSteps([...files], parse, previous);
  let step = steps.next();
  while (!step.done) step = steps.next();
  return step.value;
}

/**
 * `buildLinkGraph` one note at a time: the generator pauses after each note it reads and each note
 * whose links it resolves, so that a caller on the page's thread can let the page draw in between.
 */
export function* linkGraphSteps(list: readonly LinkGraphFile[], parse: NoteParser = parseNoteLinks, previous?: LinkGraph): Generator<void, LinkGraph> {
  const paths = list.map((f) => f.path);
  const same = previous !== undefined && sameList(previous.resolver.paths, paths);
  const resolver = same ? previous.resolver : yield* LinkResolver.inSteps(paths);
  const graph: LinkGraph = {
    notes: new Map(),
    outgoing: new Map(),
    backlinks: new Map(),
    unresolved: new Map(),
    tags: new Map(),
    resolver,
  };
  // All notes are read first and their links resolved after: resolving one after the other keeps
  // the resolver's tables in the processor's caches, which reading a note in between would not.
  const read: { path: string; note: NoteParseResult }[] = [];
  for (const file of list) {
    if (file.content === undefined || file.content === null || fileKind(file.path) !== "markdown") continue;
    const note = parse(file.content, file.path);
    graph.notes.set(file.path, note);
    read.push({ path: file.path, note });
    yield;
  }
  const { backlinks, unresolved, tags } = graph;
  for (let r = 0; r < read.length; r++) {
    const { path, note } = read[r]!;
    const kept = same && previous.notes.get(path) === note ? previous.outgoing.get(path) : undefined;
    const outgoing = kept ?? resolveAll(resolver, note.links, path);
    let missing: NoteLink[] | undefined;
    for (let i = 0; i < outgoing.length; i++) {
      const { link, to } = outgoing[i]!;
      if (to === null) {
        if (missing === undefined) {
          missing = unresolved.get(path);
          if (missing === undefined) unresolved.set(path, (missing = []));
        }
        missing.push(link);
      } else if (to !== path) {
        const list = backlinks.get(to);
        if (list === undefined) backlinks.set(to, [{ from: path, link }]);
        else list.push({ from: path, link });
      }
    }
    graph.outgoing.set(path, outgoing);
    // Notes are taken one after the other: a tag this note already carries ends with its path.
    for (let i = 0; i < note.tags.length; i++) {
      const lower = note.tags[i]!.tag.toLowerCase();
      const carrying = tags.get(lower);
      if (carrying === undefined) tags.set(lower, [path]);
      else if (carrying[carrying.length - 1] !== path) carrying.push(path);
    }
    yield;
  }
  return graph;
}

function resolveAll(resolver: LinkResolver, links: readonly NoteLink[], from: string): OutgoingLink[] {
  const outgoing: OutgoingLink[] = new Array(links.length);
  for (let i = 0; i < links.length; i++) {
    const link = links[i]!;
    outgoing[i] = { link, to: resolver.resolve(link.target, from) };
  }
  return outgoing;
}
