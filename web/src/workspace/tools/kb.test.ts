// What the workspace asks the knowledge base, and when it asks again.
import { afterEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { api } from "../../lib/api";
import { kbSearchQuery, searchKnowledgeBase, whilePending } from "../screens/cloud";
import { cleanKbFolder, kbStatusQuery, saveKbSettings } from "./kb";

afterEach(() => vi.restoreAllMocks());

const answer = (data: unknown) => ({ data, response: new Response() });

describe("asking the knowledge base", () => {
  it("asks one vault with the query and the limit, 20 unless given", async () => {
    const post = vi.spyOn(api, "POST").mockResolvedValue(answer({ passages: [], pending: 0 }));
    await searchKnowledgeBase("v1", "roses");
    await new QueryClient().fetchQuery(kbSearchQuery("v1", "roses", 30, 0));
    expect(post.mock.calls.map((c) => [c[0], c[1]?.body])).toEqual([
      ["/v1/kb/search", { query: "roses", vault_ids: ["v1"], limit: 20 }],
      ["/v1/kb/search", { query: "roses", vault_ids: ["v1"], limit: 30 }],
    ]);
  });

  it("refuses an answer whose passages name no note", async () => {
    vi.spyOn(api, "POST").mockResolvedValue(answer({ passages: [{ chunk_id: "c", text: "no path" }], pending: 0 }));
    await expect(searchKnowledgeBase("v1", "x")).rejects.toThrow();
  });

  it.each([
    [undefined, false],
    [{ pending: 0 }, false],
    [{ pending: 2 }, 3000],
  ])("asks again while files wait: %j gives %s", (results, repeat) => {
    expect(whilePending(results)).toBe(repeat);
  });

  it("polls the index status while files wait, and stops once none do", async () => {
    const statuses = [2, 1, 0].map((pending) => ({ available: true, indexed: true, documents: 3, chunks: 9, pending, failures: [] }));
    vi.spyOn(api, "GET").mockImplementation(async () => answer(statuses.shift()));
    const options = kbStatusQuery("v1");
    const client = new QueryClient();
    const intervals: (number | false)[] = [];
    for (let i = 0; i < 3; i++) {
      await client.fetchQuery({ ...options, staleTime: 0 });
      const query = client.getQueryCache().find({ queryKey: options.queryKey })!;
      intervals.push((options.refetchInterval as unknown as (q: typeof query) => number | false)(query));
    }
    expect(intervals).toEqual([3000, 3000, false]);
  });
});

describe("the knowledge-base settings", () => {
  it.each([
    ["  Private ", "Private"],
    ["/Journal/2026/", "Journal/2026"],
    ["   ", ""],
  ])("a folder typed as %j is left out as %j", (typed, folder) => {
    expect(cleanKbFolder(typed)).toBe(folder);
  });

  it("saves the whole record", async () => {
    const put = vi.spyOn(api, "PUT").mockResolvedValue(answer({ included: false, excluded_folders: ["A"], exclude_drive: true }));
    await saveKbSettings("v1", { included: false, excluded_folders: ["A"], exclude_drive: true });
    expect(put.mock.calls[0]![1]).toEqual({ params: { path: { vault_id: "v1" } }, body: { included: false, excluded_folders: ["A"], exclude_drive: true } });
  });
});
