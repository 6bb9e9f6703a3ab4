// The workspace's index, built in slices of a few milliseconds with the page free to draw between
// them. The link graph is the same as the one-go build gives for the same files.
import { Slices, linkGraphSteps, yieldToPage, type LinkGraph, type LinkGraphFile, type NoteParser } from "@korvel/core";
import type { SearchBackend, SearchFile } from "@korvel/search";

/** About this many characters of notes go to the search in one part of a first feed. */
export const SEARCH_PART_CHARS = 1 << 20;

/**
 * Gives the search every note, a search that has been given nothing yet in parts of a few megabytes
 * with the page let draw between them: the texts are copied to the search worker on the page's
 * thread. Each part is the notes so far, so the search never drops one it was given; the last is all.
 */
export async function feedSearch(search: SearchBackend, notes: SearchFile[], first: boolean, stopped: () => boolean): Promise<void> {
  if (first) {
    let chars = 0;
    for (let i = 0; i < notes.length - 1; i++) {
      chars += notes[i]!.content.length;
      if (chars < SEARCH_PART_CHARS) continue;
      await search.sync(notes.slice(0, i + 1));
      chars = 0;
      await yieldToPage();
      if (stopped()) return;
    }
  }
  await search.sync(notes);
}

/**
 * The link graph of the files, as `buildLinkGraph` makes it (a rebuild over the same paths keeps
 * the resolver and the resolved links of notes the parser gives back unchanged), with the page let
 * draw between slices. Null when `stopped` says to give up.
 */
export async function buildLinkGraphInSlices(
  files: readonly LinkGraphFile[],
  parse: NoteParser,
  previous: LinkGraph | undefined,
  stopped: () => boolean,
  slices: Slices = new Slices(),
): Promise<LinkGraph | null> {
  const steps = linkGraphSteps(files, parse, previous);
  for (let step = steps.next(); ; step = steps.next()) {
    if (step.done) return step.value;
    if (slices.due()) {
      await slices.next();
      if (stopped()) return null;
    }
  }
}
