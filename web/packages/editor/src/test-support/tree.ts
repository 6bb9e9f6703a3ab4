import type { Tree } from "@lezer/common";
import { korvelMarkdownLanguage } from "../dialect";

/** The parse tree of a text under the editor's language. */
export function parseMarkdown(text: string): Tree {
  return korvelMarkdownLanguage().language.parser.parse(text);
}

/** Every node of the given names as "Name:text", in document order. */
export function nodesOf(text: string, names: readonly string[]): string[] {
  const out: string[] = [];
  parseMarkdown(text).iterate({
    enter: (node) => {
      if (names.includes(node.name)) out.push(`${node.name}:${text.slice(node.from, node.to)}`);
    },
  });
  return out;
}
