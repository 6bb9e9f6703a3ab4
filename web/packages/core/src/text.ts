// Small text helpers that several parts of the core share.

/** The text as a literal piece of a regular expression. */
export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** A link destination that begins with a URI scheme ("https:", "mailto:", also "C:"). */
export function hasUriScheme(destination: string): boolean {
  return /^[A-Za-z][A-Za-z0-9+.-]*:/.test(destination);
}

/** A file name cut at its last "." unless that is its first character (".env" has no extension). */
export function splitStem(name: string): { stem: string; ext: string } {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? { stem: name.slice(0, dot), ext: name.slice(dot) } : { stem: name, ext: "" };
}
