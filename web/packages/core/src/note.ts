// Reading one note: front matter, headings, links, tags, aliases, block ids and callouts.
//
// The text is read as CommonMark with the GitHub extensions and footnotes, as the editor reads it;
// the vault's own syntax (wiki links, embeds, tags, block ids, callouts) is then found in the plain
// text runs that leaves, with escapes and entities decoded. Every position points into the
// original text, whatever escapes, entities, container markers or line ends stood before it.
//
// Notes are read in one pass over their lines (noteBlocks), one pass over the inline text of each
// block (noteInline) and a walk over the few elements found (noteReader); no syntax tree is built.
import { addFrontmatter, findFrontmatter, readFrontmatter } from "./frontmatter";
import { BlockScanner } from "./noteBlocks";
import { collectDefinitions } from "./noteInline";
import type { NoteParseResult } from "./noteResult";
import { NoteReader, Positions, emptyParseResult, unifyLineEnds } from "./noteReader";

export * from "./noteResult";

/** Reads one note. Never fails: malformed front matter is reported in `frontmatterError`. */
export function parseNote(text: string): NoteParseResult {
  const source = typeof text === "string" ? text : "";
  const { copy, dropped } = unifyLineEnds(source);
  const result = emptyParseResult();
  const lineStarts: number[] = [];
  let from = 0;
  const fm = findFrontmatter(copy);
  if (fm) {
    // The body starts on the line after the block; its lines are counted without being read.
    lineStarts.push(0);
    for (let i = copy.indexOf("\n"); i >= 0 && i < fm.end; i = copy.indexOf("\n", i + 1)) lineStarts.push(i + 1);
    from = fm.end + 1;
  }
  if (!fm || from < copy.length) {
    const body = from === 0 ? copy : copy.slice(from);
    const reader = new NoteReader(copy, new Positions(source, dropped, lineStarts), result);
    new BlockScanner(copy, from, collectDefinitions(body), reader, lineStarts).run();
  }
  if (fm) addFrontmatter(result, readFrontmatter(fm.yaml));
  return result;
}
