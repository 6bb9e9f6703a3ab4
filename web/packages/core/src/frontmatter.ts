// Front matter: the YAML block fenced by "---" lines at the very start of a note, read with limits
// on its size, nesting and alias expansions. Most front matter is a few "key: text" lines and
// lists of tags; those are read directly, and anything else goes to the YAML library.
import { parseDocument, isCollection, type Node as YamlNode } from "yaml";
import { isValidTag, type NoteParseResult } from "./noteResult";

const MAX_FRONTMATTER_CHARS = 256 * 1024;
const MAX_FRONTMATTER_DEPTH = 64;
const MAX_YAML_ALIASES = 100;
const NESTED_TOO_DEEPLY = `front matter is nested deeper than ${MAX_FRONTMATTER_DEPTH} levels`;
// The YAML reader records running out of stack on absurd nesting as a parse error.
const STACK_EXHAUSTED = /call stack/i;

const FRONTMATTER_OPEN = /^---[ \t]*\n/;
const FRONTMATTER_CLOSE = /^---[ \t]*$/gm;

export interface FrontmatterBlock {
  yaml: string;
  /** The end of the closing "---" line. */
  end: number;
}

export interface Frontmatter {
  value: Record<string, unknown> | null;
  error?: string;
}

/** A block fenced by "---" lines at the very start of a text with line feeds only; none when it
 *  is not closed. */
export function findFrontmatter(copy: string): FrontmatterBlock | null {
  const open = FRONTMATTER_OPEN.exec(copy);
  if (!open) return null;
  FRONTMATTER_CLOSE.lastIndex = open[0].length;
  const close = FRONTMATTER_CLOSE.exec(copy);
  if (!close) return null;
  return { yaml: copy.slice(open[0].length, Math.max(open[0].length, close.index - 1)), end: close.index + close[0].length };
}

function yamlDepth(root: unknown): number {
  let max = 0;
  const stack: [unknown, number][] = [[root, 1]];
  while (stack.length > 0) {
    const [node, depth] = stack.pop()!;
    if (!isCollection(node)) continue;
    if (depth > max) max = depth;
    if (max > MAX_FRONTMATTER_DEPTH) return max;
    for (const item of node.items as unknown[]) {
      if (item && typeof item === "object" && "key" in item && "value" in item) {
        stack.push([(item as { key: unknown }).key, depth + 1], [(item as { value: unknown }).value, depth + 1]);
      } else {
        stack.push([item as YamlNode, depth + 1]);
      }
    }
  }
  return max;
}

/** The front matter's text read by the YAML library: a mapping, null for anything else, or the
 *  library's error. */
export function readYaml(yaml: string): Frontmatter {
  if (yaml.length > MAX_FRONTMATTER_CHARS) return { value: null, error: "front matter is larger than 256 KiB" };
  try {
    const doc = parseDocument(yaml, { uniqueKeys: true, prettyErrors: false });
    if (doc.errors.length > 0) {
      const message = doc.errors[0]!.message;
      return { value: null, error: STACK_EXHAUSTED.test(message) ? NESTED_TOO_DEEPLY : message };
    }
    if (yamlDepth(doc.contents) > MAX_FRONTMATTER_DEPTH) {
      return { value: null, error: NESTED_TOO_DEEPLY };
    }
    const value: unknown = doc.toJS({ maxAliasCount: MAX_YAML_ALIASES });
    const isMapping = value !== null && typeof value === "object" && !Array.isArray(value) && !(value instanceof Date);
    return { value: isMapping ? (value as Record<string, unknown>) : null };
  } catch (e) {
    if (e instanceof RangeError) return { value: null, error: NESTED_TOO_DEEPLY };
    return { value: null, error: e instanceof Error ? e.message : String(e) };
  }
}

/** Reads the text of a front matter block: plain mappings directly, the rest with the library. */
export function readFrontmatter(yaml: string): Frontmatter {
  if (yaml.trim() === "") return { value: null };
  if (yaml.length <= MAX_FRONTMATTER_CHARS) {
    const simple = simpleMapping(yaml);
    if (simple !== undefined) return { value: simple };
  }
  return readYaml(yaml);
}

// ---------------------------------------------------------------------------------------------
// Plain front matter: "key: value" lines at the left margin whose values are plain text, empty,
// a flow list "[a, b]" of plain texts, or a block list of "- text" lines. A value that YAML would
// read as anything but text or null (numbers, booleans, quoted or multi-line text, comments,
// anchors) sends the whole block to the library.

const KEY = /^[A-Za-z][A-Za-z0-9_-]*$/;
const NULL_VALUE = /^(?:~|[Nn]ull|NULL)?$/;
// Plain values the core schema reads as something other than text.
const NOT_TEXT =
  /^(?:[Tt]rue|TRUE|[Ff]alse|FALSE|[-+]?\.(?:inf|Inf|INF)|\.nan|\.NaN|\.NAN|[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)[eE][-+]?[0-9]+|[-+]?(?:\.[0-9]+|[0-9]+\.[0-9]*)|0o[0-7]+|[-+]?[0-9]+|0x[0-9a-fA-F]+)$/;
const LETTER_OR_NUMBER = /[\p{L}\p{M}\p{N}]/u;

/** Whether every character of a plain value may stand in it unquoted, in a flow list or not. */
function plainCharacters(text: string, inFlow: boolean): boolean {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 128) {
      if (c < 32 || c === 127 || c === 58 /* : */ || c === 35 /* # */) return false;
      if (inFlow && (c === 44 || c === 91 || c === 93 || c === 123 || c === 125)) return false;
    } else if ((c >= 0xd800 && c <= 0xdfff) || !LETTER_OR_NUMBER.test(text[i]!)) {
      return false;
    }
  }
  return true;
}

/** The text without the spaces (only spaces) at its start and end. */
function trimSpaces(text: string): string {
  let start = 0;
  while (text.charCodeAt(start) === 32) start++;
  let end = text.length;
  while (end > start && text.charCodeAt(end - 1) === 32) end--;
  return start === 0 && end === text.length ? text : text.slice(start, end);
}

/** A plain value as text or null, or undefined when it is not plain. */
function plainValue(raw: string, inFlow: boolean): string | null | undefined {
  const text = trimSpaces(raw);
  if (NULL_VALUE.test(text)) return text === "~" ? undefined : null;
  const first = text.charCodeAt(0);
  const alnum = (first >= 48 && first <= 57) || (first >= 65 && first <= 90) || (first >= 97 && first <= 122) || first >= 128;
  if (!alnum || !plainCharacters(text, inFlow) || NOT_TEXT.test(text)) return undefined;
  return text;
}

function flowList(raw: string): string[] | undefined {
  const inner = raw.slice(1, -1);
  if (inner.trim() === "") return [];
  const items: string[] = [];
  for (const part of inner.split(",")) {
    const item = plainValue(part, true);
    if (typeof item !== "string") return undefined;
    items.push(item);
  }
  return items;
}

const LIST_ITEM = /^( *)- +(.*)$/;

function simpleMapping(yaml: string): Record<string, unknown> | undefined {
  const out: Record<string, unknown> = {};
  // A key with an empty value, and the "- item" lines after it so far.
  let listKey: string | null = null;
  let items: string[] = [];
  let listIndent = -1;
  for (const line of yaml.split("\n")) {
    if (line === "") continue;
    if (listKey !== null) {
      const m = LIST_ITEM.exec(line);
      if (m) {
        const item = plainValue(m[2]!, false);
        if (typeof item !== "string" || (listIndent >= 0 && m[1]!.length !== listIndent)) return undefined;
        items.push(item);
        listIndent = m[1]!.length;
        continue;
      }
      if (items.length > 0) out[listKey] = items;
      listKey = null;
    }
    const colon = line.indexOf(":");
    if (colon < 0) return undefined;
    const key = line.slice(0, colon);
    if (!KEY.test(key) || NOT_TEXT.test(key) || NULL_VALUE.test(key) || key in out) return undefined;
    const rest = line.slice(colon + 1);
    if (rest !== "" && !rest.startsWith(" ")) return undefined;
    // Only spaces may stand around a value.
    const raw = trimSpaces(rest);
    if (raw !== raw.trim()) return undefined;
    if (raw === "") {
      out[key] = null;
      listKey = key;
      items = [];
      listIndent = -1;
      continue;
    }
    const value = raw.startsWith("[") && raw.endsWith("]") ? flowList(raw) : plainValue(raw, false);
    if (value === undefined) return undefined;
    out[key] = value;
  }
  if (listKey !== null && items.length > 0) out[listKey] = items;
  return out;
}

/** A front-matter value as a list of texts: a text split at commas and white space, or a list. */
function frontmatterList(value: unknown): string[] {
  if (typeof value === "string") {
    return value.split(/[\s,]+/).filter((s) => s !== "");
  }
  if (typeof value === "number") return [String(value)];
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const v of value) {
    if (typeof v === "string") out.push(v);
    else if (typeof v === "number") out.push(String(v));
  }
  return out;
}

/** Sets the front matter of a parse result, with its tags (after the inline ones) and aliases. */
export function addFrontmatter(result: NoteParseResult, frontmatter: Frontmatter): void {
  result.frontmatter = frontmatter.value;
  if (frontmatter.error !== undefined) result.frontmatterError = frontmatter.error;
  const fm = frontmatter.value;
  if (!fm) return;
  for (const key of ["tags", "tag"]) {
    for (const raw of frontmatterList(fm[key])) {
      const tag = raw.startsWith("#") ? raw.slice(1) : raw;
      if (tag !== "" && isValidTag(tag)) result.tags.push({ tag, source: "frontmatter" });
    }
  }
  // A text value is read like a tag list, split at commas and white space; write a list to keep
  // an alias with spaces in one piece.
  for (const key of ["aliases", "alias"]) result.aliases.push(...frontmatterList(fm[key]));
}
