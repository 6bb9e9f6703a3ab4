import { describe, expect, it } from "vitest";
import {
  ApiError, BadAnswerError, collectPages, ListingProgress, ListingStuckError, MAX_PAGES_WITHOUT_NEW, createKorvelClient, isPage, isProblem, isStepUpRequired, pageQuery, unwrap,
  type Page,
} from "./index";

const problem = (status: number, extra: Record<string, unknown> = {}) =>
  new Response(JSON.stringify({ type: "https://korvel.example/errors/conflict", title: "Conflict", status, ...extra }), {
    status,
    headers: { "Content-Type": "application/problem+json" },
  });

describe("createKorvelClient", () => {
  it("joins a base with trailing slashes, fills path placeholders and adds query and token", async () => {
    const seen: Request[] = [];
    const client = createKorvelClient({
      baseUrl: "https://api.example.com///",
      fetch: async (r) => (seen.push(r), new Response('{"ok":1}', { status: 200 })),
      headers: { "X-Korvel-Client": "web" },
      getAccessToken: async () => "tok",
    });
    const res = await client.GET("/v1/vaults/{id}/files", {
      params: { path: { id: "a b/c" }, query: { limit: 5, cursor: undefined } },
    });
    expect(res.data).toEqual({ ok: 1 });
    expect(seen[0]!.url).toBe("https://api.example.com/v1/vaults/a%20b%2Fc/files?limit=5");
    expect(seen[0]!.headers.get("Authorization")).toBe("Bearer tok");
    expect(seen[0]!.headers.get("X-Korvel-Client")).toBe("web");
  });

  it("sends no Authorization without a token and sends JSON bodies", async () => {
    const seen: Request[] = [];
    const client = createKorvelClient({
      baseUrl: "http://x",
      fetch: async (r) => (seen.push(r), new Response(null, { status: 204 })),
      getAccessToken: async () => undefined,
    });
    const res = await client.POST("/v1/auth/login", { body: { email: "a" } });
    expect(res.data).toBeUndefined();
    expect(seen[0]!.headers.has("Authorization")).toBe(false);
    expect(seen[0]!.headers.get("Content-Type")).toBe("application/json");
    await expect(seen[0]!.text()).resolves.toBe('{"email":"a"}');
  });

  it("lets an answer hook replace the response", async () => {
    const client = createKorvelClient({ baseUrl: "http://x", fetch: async () => new Response("", { status: 401 }) });
    client.use(({ response }) => (response.status === 401 ? new Response('"again"', { status: 200 }) : undefined));
    await expect(client.GET("/v1/me").then(unwrap)).resolves.toBe("again");
  });

  it("fails with the platform's network error when the connection fails", async () => {
    const client = createKorvelClient({ baseUrl: "http://x", fetch: () => Promise.reject(new TypeError("Failed to fetch")) });
    await expect(client.GET("/v1/me")).rejects.toBeInstanceOf(TypeError);
  });
});

describe("unwrap", () => {
  it("raises ApiError for a problem document with message, status and kind", async () => {
    const client = createKorvelClient({ baseUrl: "http://x", fetch: async () => problem(409, { detail: "Already there" }) });
    const err = await client.GET("/v1/x").then(unwrap).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    const api = err as ApiError;
    expect([api.name, api.message, api.status, api.kind]).toEqual(["ApiError", "Already there", 409, "conflict"]);
  });

  it("raises a plain error for an answer that is not a problem document", async () => {
    const client = createKorvelClient({ baseUrl: "http://x", fetch: async () => new Response("<html>bad gateway</html>", { status: 502 }) });
    const err = await client.GET("/v1/x").then(unwrap).catch((e: unknown) => e);
    expect(err).not.toBeInstanceOf(ApiError);
    expect((err as Error).message).toBe("Korvel API request failed with status 502");
  });

  it.each([
    [{ type: "t", title: "x", status: 400 }, true],
    [{ type: "t", title: "x", status: "400" }, false],
    [{ title: "x", status: 400 }, false],
    [null, false],
    ["text", false],
  ])("isProblem(%j) is %s", (value, expected) => {
    expect(isProblem(value)).toBe(expected);
  });
});

describe("answers that are not what the caller reads", () => {
  const answering = (body: string, status = 200, type = "text/html") =>
    createKorvelClient({ baseUrl: "http://x", fetch: async () => new Response(body, { status, headers: { "Content-Type": type } }) });

  it.each([
    ["an HTML page", "<!doctype html><html></html>"],
    ["truncated JSON", '{"access_token": "at_1", "expi'],
  ])("a success answer holding %s fails instead of becoming data", async (_name, body) => {
    await expect(answering(body).POST("/v1/auth/refresh", { body: {} })).rejects.toBeInstanceOf(BadAnswerError);
  });

  it("keeps an empty success answer as no data and a failed HTML answer as its text", async () => {
    await expect(answering("", 200).POST("/v1/x")).resolves.toMatchObject({ data: undefined });
    const failed = await answering("<h1>Bad Gateway</h1>", 502).GET("/v1/x");
    expect(failed.error).toBe("<h1>Bad Gateway</h1>");
  });

  it("refuses data of the wrong shape when the caller gives a guard", async () => {
    const isToken = (v: unknown): v is { access_token: string } =>
      typeof v === "object" && v !== null && typeof (v as { access_token?: unknown }).access_token === "string";
    const client = answering('{"ok":true}', 200, "application/json");
    expect(() => unwrap({ data: { ok: true }, response: new Response() }, isToken)).toThrow(BadAnswerError);
    await expect(client.GET("/v1/x").then((r) => unwrap(r, isToken))).rejects.toBeInstanceOf(BadAnswerError);
    expect(unwrap({ data: { access_token: "a" }, response: new Response() }, isToken)).toEqual({ access_token: "a" });
  });
});

describe("step-up code", () => {
  it("is recognised only on a problem with that code", () => {
    const problemWith = (code?: string) => new ApiError({ type: "t", title: "Forbidden", status: 403, code });
    expect(isStepUpRequired(problemWith("step_up_required"))).toBe(true);
    expect(isStepUpRequired(problemWith("forbidden"))).toBe(false);
    expect(isStepUpRequired(problemWith())).toBe(false);
    expect(isStepUpRequired(new Error("step_up_required"))).toBe(false);
  });
});

describe("paged lists", () => {
  const pages: Record<string, Page<number>> = {
    start: { items: [1, 2], next_cursor: "c2" },
    c2: { items: [3], next_cursor: "c3" },
    c3: { items: [4], next_cursor: "" },
  };

  it("reads pages until the cursor is absent or empty, sending each cursor once", async () => {
    const asked: (string | undefined)[] = [];
    const all = await collectPages(async (cursor) => (asked.push(cursor), pages[cursor ?? "start"]!));
    expect(all).toEqual([1, 2, 3, 4]);
    expect(asked).toEqual([undefined, "c2", "c3"]);
    await expect(collectPages(async () => ({ items: ["only"], next_cursor: null }))).resolves.toEqual(["only"]);
  });

  it("refuses a cursor that repeats and a page without items", async () => {
    let calls = 0;
    await expect(collectPages(async () => (calls++, { items: [calls], next_cursor: "same" }))).rejects.toBeInstanceOf(BadAnswerError);
    expect(calls).toBe(2);
    await expect(collectPages(async () => ({ next_cursor: "x" }) as unknown as Page<number>)).rejects.toBeInstanceOf(BadAnswerError);
  });

  // Hostile servers: each hands out a fresh cursor with every page, for ever.
  it.each([
    ["pages that only repeat an entry already seen", (n: number) => (n === 0 ? [1, 2] : [2])],
    ["empty pages", (n: number) => (n === 0 ? [1] : [])],
  ])("stops a listing of %s after MAX_PAGES_WITHOUT_NEW of them, saying where", async (_, items) => {
    let calls = 0;
    const listing = collectPages(async () => ({ items: items(calls), next_cursor: `c${++calls}` }));
    await expect(listing).rejects.toThrow(
      new ListingStuckError(`the server's list did not move past cursor c${MAX_PAGES_WITHOUT_NEW + 1}: ${MAX_PAGES_WITHOUT_NEW} pages in a row brought nothing new`),
    );
    await expect(listing).rejects.toBeInstanceOf(BadAnswerError);
    expect(calls).toBe(MAX_PAGES_WITHOUT_NEW + 1);
  });

  it("pages on through runs of pages without new entries that stay below the bound", async () => {
    let calls = 0;
    const all = await collectPages(async () => {
      const n = calls++;
      if (n === 3 * MAX_PAGES_WITHOUT_NEW) return { items: ["last"], next_cursor: null };
      return { items: n % MAX_PAGES_WITHOUT_NEW === 0 ? [`new ${n}`] : ["old"], next_cursor: `c${n}` };
    });
    expect(all.filter((item) => item.startsWith("new"))).toEqual(["new 0", "new 20", "new 40"]);
    expect(all.at(-1)).toBe("last");
  });

  it.each([
    [{ keys: [6, 7], next: 7, head: 7 }, null],
    [{ keys: [8], next: 8, head: 7 }, "the feed did not move past cursor 8: it says there is more past the head it announced (7)"],
    [{ keys: [], next: 5 }, "the feed did not move past cursor 5: it gave that cursor again"],
  ])("a feed's page %j after one that reached cursor 5: %s", (page, error) => {
    const progress = new ListingProgress("the feed");
    progress.step({ keys: [4, 5], next: 5, head: 9 });
    if (error === null) expect(() => progress.step(page)).not.toThrow();
    else expect(() => progress.step(page)).toThrow(new ListingStuckError(error));
  });

  it("builds the query from cursor and limit, leaving out what is unset", () => {
    expect(pageQuery()).toEqual({});
    expect(pageQuery("c2", 50)).toEqual({ cursor: "c2", limit: 50 });
    expect(pageQuery(undefined, 10)).toEqual({ limit: 10 });
  });

  it.each([
    [{ items: [] }, true],
    [{ items: [1], next_cursor: "c" }, true],
    [{ items: [1], next_cursor: null }, true],
    [{ items: [1], next_cursor: 5 }, false],
    [{ item: [] }, false],
    [[], false],
  ])("isPage(%j) is %s", (value, expected) => {
    expect(isPage(value)).toBe(expected);
  });
});
