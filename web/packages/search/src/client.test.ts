import { describe, expect, it } from "vitest";
import { SearchClient, type WorkerLike } from "./client";
import { serveSearch, type FromSearchWorker, type ToSearchWorker } from "./worker";

/** The worker's code on this thread, with messages delivered asynchronously as a real worker would. */
function inPageWorker() {
  const posted: ToSearchWorker[] = [];
  const toClient: ((e: MessageEvent<FromSearchWorker>) => void)[] = [];
  const errors: ((e: Event) => void)[] = [];
  let toWorker: ((e: MessageEvent<ToSearchWorker>) => void) | undefined;
  let terminated = false;
  serveSearch(
    {
      addEventListener: (_type, listener) => void (toWorker = listener),
      postMessage: (data) => queueMicrotask(() => toClient.forEach((l) => l({ data } as MessageEvent<FromSearchWorker>))),
    },
    () => 0,
  );
  const worker: WorkerLike = {
    postMessage(data) {
      posted.push(structuredClone(data));
      queueMicrotask(() => toWorker!({ data } as MessageEvent<ToSearchWorker>));
    },
    addEventListener(type: "message" | "error", listener: (e: never) => void) {
      (type === "message" ? toClient : errors).push(listener as never);
    },
    terminate: () => void (terminated = true),
  };
  return { worker, posted, crash: () => errors.forEach((l) => l(new Event("error"))), isTerminated: () => terminated };
}

describe("SearchClient", () => {
  it("sends only changed and removed notes, and answers queries by id", async () => {
    const w = inPageWorker();
    const client = new SearchClient(() => w.worker);
    client.sync([{ path: "a.md", content: "apple" }, { path: "b.md", content: "banana" }]);
    client.sync([{ path: "a.md", content: "apple" }, { path: "b.md", content: "banana" }]);
    client.sync([{ path: "a.md", content: "apricot" }]);
    const [one, two] = await Promise.all([client.search("ap"), client.search("banana")]);
    expect(one.hits.map((h) => h.path)).toEqual(["a.md"]);
    expect(two.hits).toEqual([]);
    expect(w.posted).toEqual([
      { type: "update", set: [["a.md", "apple"], ["b.md", "banana"]], remove: [] },
      { type: "update", set: [["a.md", "apricot"]], remove: ["b.md"] },
      { type: "query", id: 1, q: "ap", limit: 50 },
      { type: "query", id: 2, q: "banana", limit: 50 },
    ]);
  });

  it("fails waiting and later queries when the worker dies or is closed", async () => {
    const w = inPageWorker();
    const client = new SearchClient(() => ({ ...w.worker, postMessage: () => undefined }));
    const waiting = client.search("x");
    w.crash();
    await expect(waiting).rejects.toThrow("the search worker failed");
    await expect(client.search("y")).rejects.toThrow("the search worker failed");
    client.close();
    expect(w.isTerminated()).toBe(true);
  });
});
