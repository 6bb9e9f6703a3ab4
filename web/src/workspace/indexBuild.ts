// The workspace's index, built in slices of a few milliseconds with the page free to draw between
// them: done in one go, a vault of ten thousand notes holds the page for most of a second while it
// opens. The link graph is the same as the one-go build gives for the same files.
import { linkGraphSteps, type LinkGraph, type LinkGraphFile, type NoteParser } from "@korvel/core";
import type { SearchBackend, SearchFile } from "@korvel/search";

/** How long one slice may hold the page before it lets the page draw. */
export const SLICE_MS = 12;

/**
 * Lets the page draw, and run what waits for it, before the next slice. A message to itself comes
 * back as an ordinary task, after a frame that is due: the scheduler's own yield comes back ahead of
 * drawing, and timers chained this way are held back several milliseconds each.
 */
export function yieldToPage(): Promise<void> {
  if (typeof MessageChannel !== "function") return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Cuts long work into slices: `due` says when the current one has held the page long enough. */
export class Slices {
  private start: number;

  constructor(
    private readonly ms = SLICE_MS,
    private readonly now: () => number = () => performance.now(),
    private readonly pause: () => Promise<void> = yieldToPage,
  ) {
    this.start = now();
  }

  due(): boolean {
    return this.now() - this.start > this.ms;
  }

  /** Lets the page draw; the next slice starts when it comes back. */
  async next(): Promise<void> {
    await this.pause();
    this.start = this.now();
  }
}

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
