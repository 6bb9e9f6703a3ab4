/**
 * The path when it is a path inside this site, else "/". Anything a browser could read as leaving the
 * origin is refused: "//host", "/\host", and control characters or white space that browsers strip
 * before parsing ("/\t/host" becomes "//host").
 */
export function safeRedirect(path: string | null | undefined): string {
  if (typeof path !== "string" || !path.startsWith("/")) return "/";
  if (path.startsWith("//") || path.startsWith("/\\")) return "/";
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(path)) return "/";
  try {
    const base = "http://korvel.invalid";
    if (new URL(path, base).origin !== base) return "/";
  } catch {
    return "/";
  }
  return path;
}
