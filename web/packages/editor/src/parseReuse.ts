// Reparsing a long note after an edit. The Markdown parser keeps the part of the old syntax tree
// before the edit, but from where a reused stretch starts it takes a run of blocks whole only when
// the run is at most a quarter of the text read before that start (so the tree stays balanced).
// Starting at the top of the note that is nothing, so it takes every block before the edit one by
// one, on every key: thousands of nodes in a long note. The same reusable text cut into pieces that
// double in length lets each piece be taken in runs, a few dozen nodes in all. What is reused, and
// so the tree, is the same; only the number of steps changes.
import { Parser, TreeFragment, type Input, type PartialParse, type SyntaxNode } from "@lezer/common";

/** Where the first piece ends: below this, taking blocks one by one costs nothing worth saving. */
const FIRST_PIECE = 4096;

/**
 * Blocks the parser never ends a reused stretch with: a list or an indented code block may go on
 * after blank lines. A stretch of the old tree ending in one has it parsed again.
 */
const OPEN_ENDED = new Set(["BulletList", "OrderedList", "CodeBlock"]);
const canEndPiece = (block: SyntaxNode) => block.type.is("Block") && !OPEN_ENDED.has(block.name);

/**
 * Where to cut a fragment at or after `pos`: on the line break just before a top-level block of
 * the old tree, after a block the parser can stop reusing at, so that none has to be parsed again
 * for the cut. (The parser takes a block from a fragment only when the fragment also holds the
 * character before it: a cut right at the block's start would have that block parsed again.)
 */
function cutAfter(fragment: TreeFragment, pos: number): number {
  let block = fragment.tree.topNode.childAfter(pos + fragment.offset);
  if (block && block.from < pos + fragment.offset) block = block.nextSibling;
  while (block && !(block.prevSibling && canEndPiece(block.prevSibling))) block = block.nextSibling;
  return block ? block.from - 1 - fragment.offset : fragment.to;
}

/**
 * The fragments with each long one cut before block starts at doubling positions: every piece's
 * first block starts at least twice as far into the note as the block the piece before starts with.
 */
export function doublingPieces(fragments: readonly TreeFragment[]): TreeFragment[] {
  const out: TreeFragment[] = [];
  for (const fragment of fragments) {
    let from = fragment.from, openStart = fragment.openStart;
    for (let cut = cutAfter(fragment, Math.max(2 * from, FIRST_PIECE)); cut < fragment.to; cut = cutAfter(fragment, 2 * (cut + 1))) {
      // A cut between two blocks of unchanged text: neither side is open (an open end would make
      // the parser give up the block before the cut and parse it again).
      out.push(new TreeFragment(from, cut, fragment.tree, fragment.offset, openStart, false));
      from = cut;
      openStart = false;
    }
    out.push(from === fragment.from ? fragment : new TreeFragment(from, fragment.to, fragment.tree, fragment.offset, false, fragment.openEnd));
  }
  return out;
}

/** A parser that hands `inner` the old tree in doubling pieces. */
export class DoublingReuseParser extends Parser {
  constructor(readonly inner: Parser) {
    super();
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    return this.inner.startParse(input, doublingPieces(fragments), ranges);
  }
}
