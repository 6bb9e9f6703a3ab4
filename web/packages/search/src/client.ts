// The search backend over the background worker: sends only what changed, matches answers to
// queries by id.
import type { SearchBackend, SearchFile, SearchResult } from "./types";
import { SEARCH_WORKER_NAME, type FromSearchWorker, type ToSearchWorker } from "./worker";

export interface WorkerLike {
  postMessage(message: ToSearchWorker): void;
  addEventListener(type: "message", listener: (event: MessageEvent<FromSearchWorker>) => void): void;
  addEventListener(type: "error", listener: (event: Event) => void): void;
  terminate(): void;
}

function startWorker(): WorkerLike {
  return new Worker(new URL("./worker-entry.ts", import.meta.url), { type: "module", name: SEARCH_WORKER_NAME });
}

interface Waiting {
  resolve: (result: SearchResult) => void;
  reject: (error: Error) => void;
}

export class SearchClient implements SearchBackend {
  private readonly worker: WorkerLike;
  private readonly sent = new Map<string, string>();
  private readonly waiting = new Map<number, Waiting>();
  private nextId = 1;
  private failure: Error | undefined;

  constructor(start: () => WorkerLike = startWorker) {
    this.worker = start();
    this.worker.addEventListener("message", ({ data }) => {
      const w = this.waiting.get(data.id);
      if (!w) return;
      this.waiting.delete(data.id);
      w.resolve({ hits: data.hits, ms: data.ms });
    });
    this.worker.addEventListener("error", (event) => {
      this.fail(new Error("the search worker failed" + (event instanceof ErrorEvent && event.message ? ": " + event.message : "")));
    });
  }

  private fail(error: Error): void {
    this.failure = error;
    for (const w of this.waiting.values()) w.reject(error);
    this.waiting.clear();
  }

  sync(files: SearchFile[]): void {
    if (this.failure) return;
    const set: [string, string][] = [];
    const seen = new Set<string>();
    for (const { path, content } of files) {
      seen.add(path);
      if (this.sent.get(path) !== content) {
        set.push([path, content]);
        this.sent.set(path, content);
      }
    }
    const remove = [...this.sent.keys()].filter((p) => !seen.has(p));
    for (const p of remove) this.sent.delete(p);
    if (set.length || remove.length) this.worker.postMessage({ type: "update", set, remove });
  }

  search(q: string, limit = 50): Promise<SearchResult> {
    if (this.failure) return Promise.reject(this.failure);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.worker.postMessage({ type: "query", id, q, limit });
    });
  }

  close(): void {
    this.worker.terminate();
    this.fail(new Error("search is closed"));
  }
}
