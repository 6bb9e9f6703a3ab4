// Which files of a folder or zip archive (an Obsidian vault, a Notion export, a plain folder of
// Markdown) go into a vault, and under which names. Only notes and canvases are imported; names
// are cleaned to the vault's path rules; Notion's page ids leave the names and its links are
// rewritten to the new names. Everything left out is listed with its reason.
import { basename, dirname, fileKind, isSystemName, lowerSimple, pathKey, tryNormalizePath } from "./paths";
import { hasUriScheme, splitStem } from "./text";

export type ImportSource = "obsidian" | "notion" | "markdown";

export interface ImportEntry {
  /** As found: "/" or "\" separated. */
  path: string;
  data: Uint8Array;
}

export interface ImportFile {
  path: string;
  data: Uint8Array;
}

export interface ImportSkip {
  path: string;
  reason: string;
}

export interface ImportPlan {
  source: ImportSource;
  files: ImportFile[];
  skipped: ImportSkip[];
}

export interface ImportOptions {
  /** The vault folder to import into; the root when empty. */
  folder?: string;
  /** Whether a path is already taken in the vault. */
  exists?: (path: string) => boolean;
}

export const IMPORT_RULES = {
  system: "not synced (system or trash file)",
  type: "not a note (.md) or canvas (.canvas)",
  name: "name not allowed in a vault",
  encoding: "not a UTF-8 text note",
} as const;

// What a Mac's archiver adds beside the files it packs.
const ARCHIVE_FOLDER = "__macosx";

function slashed(path: string): string {
  return path.replace(/\\/g, "/");
}

/** System and trash files, which need not even be read. */
export function isSkippedImportPath(path: string): boolean {
  const parts = slashed(path).split("/");
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i]!;
    if (lowerSimple(part) === ARCHIVE_FOLDER || isSystemName(part, true)) return true;
    if (i === parts.length - 1 && isSystemName(part, false)) return true;
  }
  return false;
}

export function isImportablePath(path: string): boolean {
  return /\.(?:md|canvas)$/i.test(path);
}

/**
 * A path as found, the way the planner reads it: "\" taken as "/", and the leading "/" and "./" that
 * archivers put in front removed (they name the archive's own top, not a folder of it).
 */
export function importSourcePath(path: string): string {
  return slashed(path).replace(/^(?:\.?\/)+/, "");
}

/** A name with a "." or ".." component points elsewhere than where it seems to lie. */
function climbsOut(source: string): boolean {
  return source.split("/").some((p) => p === "." || p === "..");
}

/**
 * Whether a file's bytes are needed for the plan: a note or canvas that is no system file and that
 * the planner will not refuse for climbing out. The reader and the planner decide this alike, so a
 * planned file always carries the bytes read for it.
 */
export function isImportWorthReading(path: string): boolean {
  const source = importSourcePath(path);
  return isImportablePath(source) && !isSkippedImportPath(source) && !climbsOut(source);
}

const NOTION_ID = / [0-9a-f]{32}$/;
// Removal also takes a name that is only an id (a page without a title).
const NOTION_ID_ANY_CASE = /(?:^| )[0-9a-fA-F]{32}$/;

/** The name of a component without its extension; folders keep their whole name. */
function componentStem(part: string, last: boolean): string {
  return last ? splitStem(part).stem : part;
}

function hasNotionId(path: string): boolean {
  const parts = path.split("/");
  return parts.some((p, i) => NOTION_ID.test(componentStem(p, i === parts.length - 1)));
}

export function detectSource(paths: Iterable<string>): ImportSource {
  const list = [...paths].map(slashed);
  if (list.some((p) => p === ".obsidian" || p.startsWith(".obsidian/") || p.includes("/.obsidian/"))) return "obsidian";
  const notion = list.filter(hasNotionId).length;
  return notion > 0 && notion * 2 >= list.length ? "notion" : "markdown";
}

function withoutNotionId(part: string, last: boolean): string {
  const s = componentStem(part, last);
  const m = NOTION_ID_ANY_CASE.exec(s);
  if (!m) return part;
  const rest = s.slice(0, m.index);
  return (rest === "" ? "Untitled" : rest) + part.slice(s.length);
}

function cleanComponent(part: string): string {
  const cleaned = part
    .replace(/[\\:*?"<>|\x00-\x1f\x7f]/g, "-")
    .trim()
    .replace(/[. ]+$/, "");
  return cleaned === "" ? "Untitled" : cleaned;
}

function numbered(path: string, n: number): string {
  const folder = dirname(path);
  const { stem, ext } = splitStem(basename(path));
  const named = `${stem} ${n}${ext}`;
  return folder === "" ? named : `${folder}/${named}`;
}

let collator: Intl.Collator | null = null;

function localeOrder(a: string, b: string): number {
  collator ??= new Intl.Collator();
  return collator.compare(a, b);
}

const strictUtf8 = () => new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

export function planImport(entries: Iterable<ImportEntry>, options: ImportOptions = {}): ImportPlan {
  const skipped: ImportSkip[] = [];
  const skip = (path: string, reason: string) => skipped.push({ path, reason });

  // 1. Paths with "/" only and no leading "/"; folders dropped; system and trash files skipped.
  // Skips name the file as found, so that the user can find it in the folder or archive.
  let files: { found: string; source: string; data: Uint8Array }[] = [];
  for (const entry of entries) {
    const path = importSourcePath(entry.path);
    if (path === "" || path.endsWith("/")) continue;
    if (isSkippedImportPath(path)) skip(entry.path, IMPORT_RULES.system);
    else files.push({ found: entry.path, source: path, data: entry.data });
  }

  // 2. One folder wrapping everything (an archive of "My Vault/...") is removed; ".." is no folder
  // of the archive and is never taken for one.
  const first = files[0]?.source.split("/")[0];
  if (first !== undefined && first !== ".obsidian" && first !== ".." && files.every((f) => f.source.startsWith(first + "/"))) {
    files = files.map((f) => ({ ...f, source: f.source.slice(first.length + 1) }));
  }

  // 3. The source is told by all remaining paths, the settings folder included.
  const source = detectSource(files.map((f) => f.source));

  // 4.-5. New names for the notes and canvases.
  const folder = (options.folder ?? "")
    .split("/")
    .filter((p) => p !== "")
    .map(cleanComponent)
    .join("/");
  const taken = new Set<string>();
  // Numbers only ever get taken, so the search for a name's next free number goes on where the
  // last one for that name ended: thousands of one name cost no more than thousands of names.
  const numberedFrom = new Map<string, number>();
  const nextFree = (path: string, isTaken: (p: string) => boolean): number => {
    const key = pathKey(path.normalize("NFC"));
    let n = numberedFrom.get(key) ?? 2;
    while (isTaken(numbered(path, n))) n++;
    numberedFrom.set(key, n + 1);
    return n;
  };
  const renamed = new Map<string, string>();
  const planned: { found: string; source: string; path: string; data: Uint8Array }[] = [];
  for (const file of files) {
    if (!isImportablePath(file.source)) {
      skip(file.found, IMPORT_RULES.type);
      continue;
    }
    // An entry that climbs out of its folder is an archive trying to write elsewhere.
    if (climbsOut(file.source)) {
      skip(file.found, IMPORT_RULES.name);
      continue;
    }
    const parts = file.source.split("/").filter((p) => p !== "");
    const cleaned = parts.map((p, i) => cleanComponent(source === "notion" ? withoutNotionId(p, i === parts.length - 1) : p));
    let path = (folder === "" ? "" : folder + "/") + cleaned.join("/");
    const isTaken = (p: string) => {
      const normal = p.normalize("NFC");
      return (options.exists?.(normal) ?? false) || taken.has(pathKey(normal));
    };
    if (isTaken(path)) path = numbered(path, nextFree(path, isTaken));
    const normal = tryNormalizePath(path);
    if (normal === null) {
      skip(file.found, IMPORT_RULES.name);
      continue;
    }
    taken.add(pathKey(normal));
    renamed.set(file.source.normalize("NFC"), normal);
    planned.push({ ...file, path: normal });
  }

  // 6. Notes must be UTF-8; a Notion export's links follow the new names.
  const out: ImportFile[] = [];
  for (const file of planned) {
    let data = file.data;
    if (fileKind(file.path) === "markdown") {
      let text: string;
      try {
        text = strictUtf8().decode(data);
      } catch {
        skip(file.found, IMPORT_RULES.encoding);
        continue;
      }
      if (source === "notion") {
        const rewritten = rewriteNotionLinks(text, file.source, file.path, renamed);
        if (rewritten !== text) data = new TextEncoder().encode(rewritten);
      }
    }
    out.push({ path: file.path, data });
  }

  // 7. In locale-aware order.
  out.sort((a, b) => localeOrder(a.path, b.path));
  return { source, files: out, skipped };
}

export function summarizeImport(plan: ImportPlan): { notes: number; canvases: number } {
  let notes = 0;
  for (const f of plan.files) if (fileKind(f.path) === "markdown") notes++;
  return { notes, canvases: plan.files.length - notes };
}

// "](" destination, optionally white space and a title in double quotes, ")".
const LINK_DESTINATION = /\]\(([^\s)]+)(\s+"[^"]*")?\)/g;

/** A path relative to a folder ("." and empty components ignored, ".." going up one folder). */
function resolveAgainst(folder: string, relative: string): string {
  const parts = folder === "" ? [] : folder.split("/");
  for (const p of relative.split("/")) {
    if (p === "" || p === ".") continue;
    if (p === "..") parts.pop();
    else parts.push(p);
  }
  return parts.join("/");
}

/** The path of `to` as seen from the folder `from`: common leading folders dropped, one ".." for
 *  each folder of `from` that remains. */
function relativePath(from: string, to: string): string {
  const a = from === "" ? [] : from.split("/");
  const b = to.split("/");
  let common = 0;
  while (common < a.length && common < b.length - 1 && a[common] === b[common]) common++;
  return [...Array<string>(a.length - common).fill(".."), ...b.slice(common)].join("/");
}

// Names keep reserved characters as they are; parentheses are escaped too, so that the
// destination always ends at its own ")".
function encodeDestination(path: string): string {
  return encodeURI(path).replace(/\(/g, "%28").replace(/\)/g, "%29");
}

function rewriteNotionLinks(text: string, sourcePath: string, newPath: string, renamed: Map<string, string>): string {
  if (!text.includes("](")) return text;
  const sourceFolder = dirname(sourcePath);
  const newFolder = dirname(newPath);
  return text.replace(LINK_DESTINATION, (whole, dest: string, title: string | undefined) => {
    if (hasUriScheme(dest) || dest.startsWith("#")) return whole;
    const hash = dest.indexOf("#");
    const fragment = hash < 0 ? "" : dest.slice(hash);
    let decoded: string;
    try {
      decoded = decodeURIComponent(hash < 0 ? dest : dest.slice(0, hash));
    } catch {
      return whole;
    }
    const target = renamed.get(resolveAgainst(sourceFolder, decoded).normalize("NFC"));
    if (target === undefined) return whole;
    return `](${encodeDestination(relativePath(newFolder, target))}${fragment}${title ?? ""})`;
  });
}
