// Reparsing a long note after an edit. The Markdown parser keeps the part of the old syntax tree
// before the edit, but from where a reused stretch starts it takes a run of blocks whole only when
// the run is at most a quarter of the text read before that start (so the tree stays balanced).
// Starting at the top of the note that is nothing, so it takes every block before the edit one by
// one, on every key: thousands of nodes in a long note. The same reusable text cut into pieces that
// double in length lets each piece be taken in runs, a few dozen nodes in all. What is reused, and
// so the tree, is the same; only the number of steps changes.
import { Parser, TreeFragment, type Input, type PartialParse } from "@lezer/common";

/** Where the first piece ends: below this, taking blocks one by one costs nothing worth saving. */
const FIRST_PIECE = 4096;

/**
 * Where to cut a fragment near `pos`: at the start of the old tree's next top-level block, so that
 * no block straddles the cut and none has to be parsed again for it.
 */
function blockStartAfter(fragment: TreeFragment, pos: number): number {
  const block = fragment.tree.topNode.childAfter(pos + fragment.offset);
  if (!block) return fragment.to;
  const start = block.from >= pos + fragment.offset ? block.from : block.nextSibling?.from;
  return start === undefined ? fragment.to : start - fragment.offset;
}

/**
 * The fragments with each long one cut at block starts at doubling positions: every piece after
 * the first starts at least twice as far into the note as the piece before it.
 */
export function doublingPieces(fragments: readonly TreeFragment[]): TreeFragment[] {
  const out: TreeFragment[] = [];
  for (const fragment of fragments) {
    let from = fragment.from, openStart = fragment.openStart;
    for (let cut = blockStartAfter(fragment, Math.max(2 * from, FIRST_PIECE)); cut < fragment.to; cut = blockStartAfter(fragment, 2 * cut)) {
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
