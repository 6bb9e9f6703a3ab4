// The vault's search syntax applied to the dots of the graph: words, "phrases", -excluded words,
// path:, file: and tag:, folded as search folds them.
import type { LinkGraph } from "@korvel/core";
import { fold, parseQuery, tokenize, type Query } from "@korvel/search";
import type { GraphNode } from "./model";

export type Matcher = (node: GraphNode) => boolean;

/** The tags of every note, from the tag index (tag → notes) turned around. */
function tagsByNote(graph: LinkGraph): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const [tag, notes] of graph.tags) {
    for (const note of notes) {
      const list = out.get(note);
      if (list) list.push(tag);
      else out.set(note, [tag]);
    }
  }
  return out;
}

const hasTag = (tags: readonly string[], wanted: string) => tags.some((t) => t === wanted || t.startsWith(wanted + "/"));

/**
 * Whether a node matches the query: every word starts one of its words (those of its label and
 * id), no excluded word does, every phrase lies in its label or id, every path: value in its id,
 * every file: value in its label, and every tag: value is one of its tags or a parent of one. A
 * tag node's tag is its own; a note's are its tags in the index.
 */
export function makeMatcher(query: string | Query, graph: LinkGraph): Matcher {
  const q = typeof query === "string" ? parseQuery(query) : query;
  let noteTags: Map<string, string[]> | undefined;
  const tagsOf = (node: GraphNode): string[] => {
    if (node.kind === "tag") return [fold(node.id.slice(1))];
    noteTags ??= tagsByNote(graph);
    return (noteTags.get(node.id) ?? []).map(fold);
  };
  return (node) => {
    const label = fold(node.label);
    const id = fold(node.id);
    if (q.terms.length > 0 || q.excluded.length > 0) {
      const words = tokenize(`${node.label} ${node.id}`);
      const starts = (w: string) => words.some((word) => word.startsWith(w));
      if (!q.terms.every(starts) || q.excluded.some(starts)) return false;
    }
    if (!q.phrases.every((p) => label.includes(p) || id.includes(p))) return false;
    if (!q.paths.every((p) => id.includes(p))) return false;
    if (!q.files.every((f) => label.includes(f))) return false;
    if (q.tags.length > 0) {
      const tags = tagsOf(node);
      if (!q.tags.every((t) => hasTag(tags, t))) return false;
    }
    return true;
  };
}
