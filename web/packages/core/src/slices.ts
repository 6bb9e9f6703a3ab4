// Long work on the page's thread cut into slices of a few milliseconds, with the page let draw
// between them: done in one go, reading or indexing a vault of ten thousand notes holds the page
// for most of a second.

/** How long one slice may hold the page before it lets the page draw. */
export const SLICE_MS = 12;

interface Channel {
  port1: { onmessage: ((event: unknown) => void) | null; ref?: () => void; unref?: () => void };
  port2: { postMessage(message: unknown): void };
}

/** The one channel the yields go through, and the yields waiting for their message, oldest first. */
let channel: Channel | null = null;
let channelType: unknown = null;
const waiting: (() => void)[] = [];

/**
 * Lets the page draw, and run what waits for it, before the next slice. A message to itself comes
 * back as an ordinary task, after a frame that is due: the scheduler's own yield comes back ahead of
 * drawing, and timers chained this way are held back several milliseconds each. One channel serves
 * every yield, since opening one costs a good part of a millisecond; it is opened anew when the
 * global MessageChannel is another one than it was made by.
 */
export function yieldToPage(): Promise<void> {
  if (typeof MessageChannel !== "function") return new Promise((resolve) => setTimeout(resolve, 0));
  if (channel === null || channelType !== MessageChannel) {
    const made = new MessageChannel() as unknown as Channel;
    made.port1.onmessage = () => {
      const resolve = waiting.shift();
      // In Node an open port keeps the process alive: it holds it only while a yield waits.
      if (waiting.length === 0) made.port1.unref?.();
      resolve?.();
    };
    channel = made;
    channelType = MessageChannel;
  }
  const port = channel;
  return new Promise((resolve) => {
    waiting.push(resolve);
    port.port1.ref?.();
    port.port2.postMessage(null);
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
