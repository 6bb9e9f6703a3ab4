// How new files are named and where a vault's folders are: the vault settings file, daily notes,
// templates and their placeholders, note titles, names the user types, and free numbered names
// for copies and attachments. Every client of a vault follows these rules, so that all of them
// create the same files.
import { basename, dirname, extname, fileKind } from "./paths";
import { splitStem } from "./text";
import { isRecord } from "./record";

export const VAULT_SETTINGS_PATH = ".korvel/settings.json";

export interface VaultSettings {
  dailyFolder: string;
  templatesFolder: string;
  attachmentsFolder: string;
}

export const defaultVaultSettings: Readonly<VaultSettings> = Object.freeze({
  dailyFolder: "Daily notes",
  templatesFolder: "Templates",
  attachmentsFolder: "Attachments",
});

/** The characters a typed note or folder name may not hold, as the error message lists them. */
export const FORBIDDEN_NAME_CHARS = '/ \\ : * ? " < > | # ^ [ ]';

const FORBIDDEN_IN_NAME = /[/\\:*?"<>|#^[\]\x00-\x1f\x7f]/;
// The same without control characters: those are what typed names turn into spaces.
const FORBIDDEN_IN_NAME_ALL = /[/\\:*?"<>|#^[\]]/g;
const FORBIDDEN_IN_ATTACHMENT = /[\\/:*?"<>|#^[\]]/g;

function cleanFolder(value: string): string {
  return value.trim().replace(/\/{2,}/g, "/").replace(/^\/+|\/+$/g, "");
}

const SETTINGS_KEYS = ["dailyFolder", "templatesFolder", "attachmentsFolder"] as const;

/** The settings file's JSON object, or null for no text, text that is not JSON, or another value. */
function settingsObject(text?: string | null): Record<string, unknown> | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return isRecord(value) ? value : null;
}

/** The vault settings from the settings file's text; anything missing or malformed takes its default. */
export function parseVaultSettings(text?: string | null): VaultSettings {
  const settings = { ...defaultVaultSettings };
  const record = settingsObject(text);
  if (!record) return settings;
  for (const key of SETTINGS_KEYS) {
    const v = record[key];
    if (typeof v === "string") settings[key] = cleanFolder(v);
  }
  return settings;
}

/** The settings file as the workspace writes it: the three members in order, two-space indent, a final line feed. */
export function formatVaultSettings(settings: VaultSettings): string {
  const out = Object.fromEntries(SETTINGS_KEYS.map((key) => [key, settings[key]]));
  return JSON.stringify(out, null, 2) + "\n";
}

const two = (n: number) => String(n).padStart(2, "0");

/** The local date as YYYY-MM-DD. */
export function isoDate(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, "0")}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

function inFolder(folder: string, name: string): string {
  return folder === "" ? name : `${folder}/${name}`;
}

export function dailyNotePath(date: Date, folder = defaultVaultSettings.dailyFolder): string {
  return inFolder(folder, `${isoDate(date)}.md`);
}

export function dailyTemplatePath(templatesFolder = defaultVaultSettings.templatesFolder): string {
  return inFolder(templatesFolder, "Daily.md");
}

export function isCanvas(path: string): boolean {
  return extname(path).toLowerCase() === ".canvas";
}

/** The last component without its extension for notes and canvases; other files keep their name. */
export function noteTitle(path: string): string {
  const name = basename(path);
  return fileKind(path) === "markdown" || isCanvas(path) ? name.slice(0, name.length - extname(name).length) : name;
}

/** Some component begins with "." (such files are kept and synced but not shown). */
export function isHidden(path: string): boolean {
  return path.split("/").some((p) => p.startsWith("."));
}

export function isTemplate(path: string, folder = defaultVaultSettings.templatesFolder): boolean {
  if (fileKind(path) !== "markdown" || isHidden(path)) return false;
  return folder === "" || path.startsWith(folder + "/");
}

// White space is the companion's (ASCII) set, so that both fill templates alike.
const PLACEHOLDER = /\{\{[\t\n\f\r ]*([A-Za-z0-9_]+)[\t\n\f\r ]*\}\}/g;

/** The template with {{title}}, {{date}} and {{time}} filled; other placeholders stay as written. */
export function applyTemplate(template: string, values: { title: string; now: Date }): string {
  const { title, now } = values;
  return template.replace(PLACEHOLDER, (whole, word: string) => {
    switch (word.toLowerCase()) {
      case "title":
        return title;
      case "date":
        return isoDate(now);
      case "time":
        return `${two(now.getHours())}:${two(now.getMinutes())}`;
      default:
        return whole;
    }
  });
}

export function hasForbiddenNameChars(name: string): boolean {
  return FORBIDDEN_IN_NAME.test(name);
}

function cleanTypedName(name: string): string {
  return name.replace(FORBIDDEN_IN_NAME_ALL, " ").replace(/\s+/g, " ").trim();
}

/** The note path for a name the user typed: never a folder, always one ".md". */
export function notePathFromName(name: string, folder = ""): string {
  const cleaned = cleanTypedName(name) || "Untitled";
  return inFolder(folder, /\.md$/i.test(cleaned) ? cleaned : `${cleaned}.md`);
}

/**
 * Where a file goes when renamed to a typed name in its folder. A note gets the note-name rule; any
 * other file keeps its own extension (a canvas stays a canvas, a picture a picture), a typed copy
 * of that extension being taken off first.
 */
export function renamedNotePath(path: string, name: string): string {
  const folder = dirname(path);
  if (fileKind(path) === "markdown") return notePathFromName(name, folder);
  const { ext } = splitStem(basename(path));
  let cleaned = cleanTypedName(name);
  if (ext !== "" && cleaned.toLowerCase().endsWith(ext.toLowerCase())) cleaned = cleaned.slice(0, -ext.length).trim();
  return inFolder(folder, (cleaned || "Untitled") + ext);
}

type Taken = ReadonlySet<string> | ((path: string) => boolean);

function isTaken(taken: Taken, path: string): boolean {
  return typeof taken === "function" ? taken(path) : taken.has(path);
}

const COUNTED = / ([2-9]|[1-9][0-9]{1,2})$/;

/** A free path beside a file for its copy: "Plan.md" gives "Plan 2.md", "Plan 2.md" "Plan 3.md". */
export function duplicatePath(path: string, taken: Taken): string {
  const folder = dirname(path);
  let { stem, ext } = splitStem(basename(path));
  let n = 2;
  const m = COUNTED.exec(stem);
  if (m) {
    stem = stem.slice(0, m.index);
    n = Number(m[1]) + 1;
  }
  for (;; n++) {
    const candidate = inFolder(folder, `${stem} ${n}${ext}`);
    if (!isTaken(taken, candidate)) return candidate;
  }
}

/** A free path in the attachments folder for a pasted or dropped file. */
export function attachmentPath(fileName: string, taken: Taken, folder = defaultVaultSettings.attachmentsFolder): string {
  const name = fileName.replace(FORBIDDEN_IN_ATTACHMENT, "-").trim() || "pasted";
  const first = inFolder(folder, name);
  if (!isTaken(taken, first)) return first;
  const { stem, ext } = splitStem(name);
  for (let n = 2; ; n++) {
    const candidate = inFolder(folder, `${stem} ${n}${ext}`);
    if (!isTaken(taken, candidate)) return candidate;
  }
}
