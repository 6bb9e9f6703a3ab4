// Full-text search of a local vault over the desktop program's on-disk note index. The index reads
// the notes from the folder itself, so the texts handed to sync() only say "something changed".
import type { SearchBackend, SearchFile, SearchResult } from "@korvel/search";
import { indexSearch, indexSync } from "./commands";

export const RESYNC_DELAY_MS = 500;
export const DEFAULT_LIMIT = 50;

export class LocalIndexSearch implements SearchBackend {
  private readonly id: string;
  // The latest index run; each new run waits for the one before, so runs never overlap.
  private synced: Promise<unknown>;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(id: string) {
    this.id = id;
    this.synced = this.run(Promise.resolve());
  }

  private run(after: Promise<unknown>): Promise<unknown> {
    // A failed run must not block later searches: they then search what the index already holds.
    return after.then(() => indexSync(this.id)).catch(() => undefined);
  }

  /** Brings the index up to date once the vault has been quiet for half a second. */
  sync(_files?: SearchFile[]): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.synced = this.run(this.synced);
    }, RESYNC_DELAY_MS);
  }

  async search(query: string, limit: number = DEFAULT_LIMIT): Promise<SearchResult> {
    // A change still waiting for its quiet half second is indexed first: a search right after an
    // edit must find it.
    if (this.timer !== undefined) {
      clearTimeout(this.timer);
      this.timer = undefined;
      this.synced = this.run(this.synced);
    }
    await this.synced;
    const started = performance.now();
    const hits = await indexSearch(this.id, query, limit);
    return { hits, ms: performance.now() - started };
  }

  close(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}
