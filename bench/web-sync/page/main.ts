// The benchmark's page: the same measurements as in Node, with the search index in a real worker.
import { SearchClient } from "../../../web/packages/search/src/index";
import { databaseFigures, indexMemory, searchFigures, searchNotes, syncFigures, type SyncTarget } from "../figures";

declare global {
  interface Window {
    bench: Record<string, (...args: never[]) => Promise<unknown>>;
    /** The driver's, where it reads the processes' CPU around the first sync of 10,000 files. */
    benchMark?: (edge: "start" | "end") => void;
    gc?: () => void;
  }
}

const heapUsed = async () => {
  window.gc?.();
  window.gc?.();
  return (performance as unknown as { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize;
};

window.bench = {
  async search() {
    const client = new SearchClient();
    try {
      return await searchFigures(client, searchNotes(), () => performance.now());
    } finally {
      client.close();
    }
  },
  memory: () => indexMemory(searchNotes(), heapUsed),
  // As pairs: what crosses back to the driver is plain data.
  sync: async (token: string) => {
    const requests = new Map<string, number>();
    const figures = await syncFigures(target(token), () => performance.now(), requests);
    return { figures: [...figures], requests: [...requests] };
  },
  database: async (token: string) => [...(await databaseFigures(target(token), () => performance.now()))],
};

function target(token: string): SyncTarget {
  return {
    baseUrl: location.origin,
    token,
    mark: async (edge) => window.benchMark?.(edge),
    freshVault: async () => {
      const answer = await fetch("/v1/vaults", {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ name: `bench ${Date.now()}` }),
      });
      return ((await answer.json()) as { id: string }).id;
    },
  };
}
document.title = "ready";
