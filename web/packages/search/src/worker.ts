// The search worker's side: one index, updated and queried by messages in the order they arrive.
import { SearchIndex } from "./searchIndex";
import type { SearchHit } from "./types";

export const SEARCH_WORKER_NAME = "korvel-search";

export type ToSearchWorker =
  | { type: "update"; set: [path: string, text: string][]; remove: string[] }
  | { type: "query"; id: number; q: string; limit: number };

export interface FromSearchWorker {
  id: number;
  hits: SearchHit[];
  ms: number;
}

export interface WorkerScopeLike {
  addEventListener(type: "message", listener: (event: MessageEvent<ToSearchWorker>) => void): void;
  postMessage(message: FromSearchWorker): void;
}

/**
 * Answers the page's messages from one index. Once updates stop coming (`idle` runs its callback
 * after the messages waiting), the index prepares what a first query would build, here off the
 * page's thread instead of while a person waits for their first results.
 */
export function serveSearch(scope: WorkerScopeLike, now: () => number = () => performance.now(), idle: (run: () => void) => void = (run) => setTimeout(run, 0)): SearchIndex {
  const index = new SearchIndex();
  let updates = 0;
  scope.addEventListener("message", ({ data }) => {
    if (data.type === "update") {
      for (const path of data.remove) index.remove(path);
      for (const [path, text] of data.set) index.set(path, text);
      const update = ++updates;
      idle(() => update === updates && index.prepare());
    } else if (data.type === "query") {
      const start = now();
      const hits = index.search(data.q, data.limit);
      scope.postMessage({ id: data.id, hits, ms: now() - start });
    }
  });
  return index;
}
