// The rule book for vault-relative paths: which paths a vault may hold, their one stored spelling
// (NFC), the key under which two spellings name the same file, and the kind of a file by its
// extension. The companion applies the same rules, and both are held to one table of cases.
import { FOLD_MIN, UNICODE_VERSION } from "./foldTable";

export { FOLD_MIN, UNICODE_VERSION };

export const MAX_PATH_BYTES = 1024;
export const MAX_SEGMENT_BYTES = 255;

export type FileKind = "markdown" | "text" | "binary";

export class InvalidPathError extends Error {
  readonly path: string;
  readonly code = "invalid_path";

  constructor(path: string) {
    super("invalid path: " + JSON.stringify(path));
    this.name = "InvalidPathError";
    this.path = path;
  }
}

/** UTF-8 length counted per code point, without encoding; a lone surrogate counts as three bytes. */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && isLowSurrogate(text.charCodeAt(i + 1))) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

function isLowSurrogate(c: number): boolean {
  return c >= 0xdc00 && c <= 0xdfff;
}

const LONE_SURROGATE = /\p{Cs}/u;
const ASCII_ONLY = /^[\x00-\x7f]*$/;

/** A string that can be written as UTF-8: no unpaired surrogate. */
export function isWellFormed(text: string): boolean {
  return !LONE_SURROGATE.test(text);
}

/**
 * Lower-casing one code point at a time by the simple mappings (no expansion into several
 * characters), as the companion does: U+0130 becomes "i".
 */
export function lowerSimple(text: string): string {
  if (ASCII_ONLY.test(text)) return text.toLowerCase();
  let out = "";
  for (const ch of text) {
    if (ch === "\u0130") {
      out += "i";
      continue;
    }
    const lower = ch.toLowerCase();
    out += [...lower].length === 1 ? lower : ch;
  }
  return out;
}

const FORBIDDEN_IN_SEGMENT = /[\\:*?"<>|\x00-\x1f\x7f]/;
const RESERVED_DEVICE = /^(?:con|prn|aux|nul|com[1-9]|lpt[1-9])$/;

/** One path component names a reserved device: con, prn, aux, nul, com1-9, lpt1-9 (before any "."). */
export function isReservedDeviceName(segment: string): boolean {
  const lower = lowerSimple(segment);
  const dot = lower.indexOf(".");
  return RESERVED_DEVICE.test(dot < 0 ? lower : lower.slice(0, dot));
}

// What tools and systems leave in folders: never a note, so never synced nor imported.
const SYSTEM_FOLDERS = new Set([".git", ".trash"]);
const SYSTEM_FILES = new Set([".ds_store", "thumbs.db", "desktop.ini"]);

/** A system or trash name, as a folder's name or as a file's ("~$" lock files either way). */
export function isSystemName(segment: string, asFolder: boolean): boolean {
  const lower = lowerSimple(segment);
  if (lower.startsWith("~$")) return true;
  return (asFolder ? SYSTEM_FOLDERS : SYSTEM_FILES).has(lower);
}

function segmentAllowed(segment: string, last: boolean): boolean {
  if (segment === "" || segment === "." || segment === "..") return false;
  if (utf8Length(segment) > MAX_SEGMENT_BYTES) return false;
  if (FORBIDDEN_IN_SEGMENT.test(segment)) return false;
  if (segment.endsWith(" ") || segment.endsWith(".")) return false;
  if (isReservedDeviceName(segment)) return false;
  return !isSystemName(segment, !last);
}

/** The NFC form of a valid vault path, or null where `normalizePath` would raise. */
export function tryNormalizePath(path: string): string | null {
  if (typeof path !== "string" || !isWellFormed(path)) return null;
  const p = path.normalize("NFC");
  if (p === "" || p.startsWith("/") || p.endsWith("/") || utf8Length(p) > MAX_PATH_BYTES) return null;
  const segments = p.split("/");
  for (let i = 0; i < segments.length; i++) {
    if (!segmentAllowed(segments[i]!, i === segments.length - 1)) return null;
  }
  return p;
}

export function normalizePath(path: string): string {
  const p = tryNormalizePath(path);
  if (p === null) throw new InvalidPathError(path);
  return p;
}

let foldMap: Map<number, number> | null = null;

function foldMin(cp: number): number {
  if (foldMap === null) foldMap = new Map(FOLD_MIN);
  return foldMap.get(cp) ?? cp;
}

/**
 * The comparison key of a normalized path: each code point replaced by the smallest member of its
 * simple case-folding orbit (so ASCII letters become capitals). A lone surrogate, which no stored
 * path holds, keys as U+FFFD as the companion keys invalid bytes.
 */
export function pathKey(path: string): string {
  if (ASCII_ONLY.test(path)) return path.toUpperCase();
  const out: number[] = [];
  for (let i = 0; i < path.length; i++) {
    let cp = path.charCodeAt(i);
    if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < path.length && isLowSurrogate(path.charCodeAt(i + 1))) {
      cp = ((cp - 0xd800) << 10) + (path.charCodeAt(i + 1) - 0xdc00) + 0x10000;
      i++;
    } else if (cp >= 0xd800 && cp <= 0xdfff) {
      cp = 0xfffd;
    }
    out.push(cp < 0x80 ? (cp >= 0x61 && cp <= 0x7a ? cp - 32 : cp) : foldMin(cp));
  }
  let key = "";
  for (let i = 0; i < out.length; i += 4096) key += String.fromCodePoint(...out.slice(i, i + 4096));
  return key;
}

export function samePath(a: string, b: string): boolean {
  return a === b || pathKey(a) === pathKey(b);
}

const SETTINGS_FOLDER_KEY = ".KORVEL/";

/** The file lies in the vault settings folder at the root, in any spelling of case. */
export function isReservedPath(path: string): boolean {
  return pathKey(path).startsWith(SETTINGS_FOLDER_KEY);
}

export function basename(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function dirname(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

/** The extension of the last component from its last "." (a leading dot counts); "" without one. */
export function extname(path: string): string {
  const name = basename(path);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot);
}

const TEXT_EXTENSIONS = new Set([".txt", ".canvas", ".csv", ".json", ".css", ".js", ".yaml", ".yml"]);

export function fileKind(path: string): FileKind {
  const ext = lowerSimple(extname(path));
  if (ext === ".md" || ext === ".markdown") return "markdown";
  return TEXT_EXTENSIONS.has(ext) ? "text" : "binary";
}
