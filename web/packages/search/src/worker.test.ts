import { describe, expect, it, vi } from "vitest";
import { SearchIndex } from "./searchIndex";
import { serveSearch, type FromSearchWorker, type ToSearchWorker } from "./worker";

describe("serveSearch", () => {
  it("prepares the index once updates stop coming, and answers as it would unprepared", () => {
    const prepare = vi.spyOn(SearchIndex.prototype, "prepare");
    const idle: (() => void)[] = [];
    const answers: FromSearchWorker[] = [];
    let deliver: (data: ToSearchWorker) => void = () => undefined;
    const index = serveSearch(
      { addEventListener: (_type, listener) => void (deliver = (data) => listener({ data } as MessageEvent<ToSearchWorker>)), postMessage: (m) => void answers.push(m) },
      () => 0,
      (run) => void idle.push(run),
    );
    deliver({ type: "update", set: [["a.md", "alpha beta"]], remove: [] });
    deliver({ type: "update", set: [["b.md", "alpha gamma"]], remove: [] });
    // Only the last of a run of updates prepares: the earlier one's turn comes with more waiting.
    idle.forEach((run) => run());
    expect(prepare).toHaveBeenCalledTimes(1);
    deliver({ type: "query", id: 1, q: "alpha -gamma", limit: 10 });
    const unprepared = new SearchIndex();
    unprepared.set("a.md", "alpha beta");
    unprepared.set("b.md", "alpha gamma");
    expect(answers).toEqual([{ id: 1, hits: unprepared.search("alpha -gamma", 10), ms: 0 }]);
    expect(index.size).toBe(2);
    prepare.mockRestore();
  });
});
