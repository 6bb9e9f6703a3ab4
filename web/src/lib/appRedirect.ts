// Where an app's sign-in may send the browser back to. The server names the address; the page still
// refuses anything that would run in this page (javascript:, data:, vbscript: and the like) and any
// custom scheme other than the one the app registered and asked for.

const NEVER = new Set(["javascript:", "data:", "vbscript:", "file:", "blob:", "about:", "filesystem:"]);

/** The target when the browser may go there, else nothing. */
export function safeAppRedirect(target: unknown, requestedRedirect: string | undefined): string | undefined {
  if (typeof target !== "string") return undefined;
  let url: URL;
  try {
    url = new URL(target);
  } catch {
    return undefined;
  }
  if (url.protocol === "https:" || url.protocol === "http:") return url.href;
  if (NEVER.has(url.protocol) || !requestedRedirect) return undefined;
  try {
    // An app's own scheme (cursor:, vscode:, ...) only when it is the scheme of its registered address.
    return new URL(requestedRedirect).protocol === url.protocol ? url.href : undefined;
  } catch {
    return undefined;
  }
}
