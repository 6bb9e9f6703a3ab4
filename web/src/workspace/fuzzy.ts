// The fuzzy matcher of the switcher and the palettes: the query's characters must appear in order;
// matches that run together, start words or lie in the file name score higher, and a file name that
// begins with the whole query wins. Shorter texts win ties.

export const FUZZY_LIMIT = 50;

const isBoundary = (c: string | undefined) => c === "/" || c === " " || c === "-" || c === "_";

/** The score of a text for a query; 0 for an empty query, null when the text does not match. */
export function fuzzyScore(query: string, text: string): number | null {
  const q = query.trim().toLowerCase();
  if (q === "") return 0;
  const lower = text.toLowerCase();
  const nameStart = lower.lastIndexOf("/") + 1;
  let score = 0;
  let pos = 0;
  let previousEnd = -1;
  for (const ch of q) {
    if (ch === " ") continue;
    const at = lower.indexOf(ch, pos);
    if (at < 0) return null;
    score += 1;
    if (at === previousEnd) score += 3;
    if (at === 0 || isBoundary(lower[at - 1])) score += 4;
    if (at >= nameStart) score += 2;
    pos = previousEnd = at + ch.length;
  }
  if (lower.startsWith(q, nameStart)) score += 10;
  return score - 0.01 * text.length;
}

/**
 * The best `limit` items for a query, best first; equal scores keep input order. A blank query
 * gives the first items as they are. Only the kept items are held, so a key press over tens of
 * thousands of paths sorts no more than `limit`.
 */
export function fuzzyFilter<T>(items: readonly T[], query: string, text: (item: T) => string, limit = FUZZY_LIMIT): T[] {
  if (query.trim() === "") return items.slice(0, limit);
  const kept: { item: T; score: number }[] = [];
  for (const item of items) {
    const score = fuzzyScore(query, text(item));
    if (score === null) continue;
    if (kept.length === limit && score <= kept[kept.length - 1]!.score) continue;
    // Insert after every kept item that scores at least as high, so ties keep input order.
    let at = kept.length;
    while (at > 0 && kept[at - 1]!.score < score) at--;
    kept.splice(at, 0, { item, score });
    if (kept.length > limit) kept.pop();
  }
  return kept.map((k) => k.item);
}
