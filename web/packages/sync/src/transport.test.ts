// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ApiError } from "@korvel/api-client";
import { DIRECT_UPLOAD_LIMIT, HttpTransport, UPLOAD_SLICE } from "./transport";

interface Seen {
  method: string;
  url: string;
  headers: Headers;
  body: Uint8Array;
}

type Answer = (req: Seen) => Response;

function transport(answer: Answer) {
  const seen: Seen[] = [];
  const t = new HttpTransport({
    baseUrl: "https://api.example/",
    vaultId: "v1",
    token: async () => "tok" + seen.length,
    fetch: async (url, init) => {
      const request = new Request(url, init);
      const s = { method: request.method, url: request.url, headers: request.headers, body: new Uint8Array(await request.arrayBuffer()) };
      seen.push(s);
      return answer(s);
    },
  });
  return { t, seen };
}

const HASH = "0123456789abcdef".repeat(4);

const json = (status: number, value: unknown, type = "application/json") =>
  new Response(JSON.stringify(value), { status, headers: { "Content-Type": type } });

describe("HttpTransport requests", () => {
  it("addresses the vault's endpoints with the current token and the page limit", async () => {
    const { t, seen } = transport((r) =>
      r.url.includes("/changes") ? json(200, { changes: [], has_more: false, head_seq: 4 })
        : r.url.includes("/tree") ? json(200, { files: [], head_seq: 4 })
          : json(200, { missing: ["b"] }),
    );
    await t.changes(7);
    await t.tree(0);
    await t.tree(12, "t1000");
    expect(await t.missing(["a", "b"])).toEqual(["b"]);
    expect(seen.map((s) => `${s.method} ${s.url}`)).toEqual([
      "GET https://api.example/v1/vaults/v1/changes?since=7&limit=1000",
      "GET https://api.example/v1/vaults/v1/tree?limit=1000",
      "GET https://api.example/v1/vaults/v1/tree?limit=1000&at=12&cursor=t1000",
      "POST https://api.example/v1/vaults/v1/blobs/check",
    ]);
    expect(seen.map((s) => s.headers.get("Authorization"))).toEqual(["Bearer tok0", "Bearer tok1", "Bearer tok2", "Bearer tok3"]);
    expect(seen[3]!.headers.get("Content-Type")).toBe("application/json");
    expect(JSON.parse(new TextDecoder().decode(seen[3]!.body))).toEqual({ hashes: ["a", "b"] });
  });

  it("commits with the idempotency key and the device id only when given", async () => {
    const { t, seen } = transport(() => json(200, { results: [{ op_index: 0, file_id: "f", version_id: "v" }], head_seq: 1 }));
    const ops = [{ type: "delete" as const, file_id: "f", base_version_id: "b" }];
    await t.commit(ops, "dev", "key-1");
    await t.commit(ops, undefined, "key-2");
    expect(seen[0]!.headers.get("Idempotency-Key")).toBe("key-1");
    expect(JSON.parse(new TextDecoder().decode(seen[0]!.body))).toEqual({ ops, device_id: "dev" });
    expect(JSON.parse(new TextDecoder().decode(seen[1]!.body))).toEqual({ ops });
  });
});

describe("HttpTransport uploads", () => {
  function uploadServer(opts: { startAt?: number; stuck?: boolean } = {}) {
    let received = 0;
    return transport((r) => {
      if (r.method === "PUT") return new Response(null, { status: 204 });
      if (r.method === "POST" && r.url.endsWith("/uploads")) {
        received = opts.startAt ?? 0;
        return json(201, { upload_id: "u/1", received, size: 0, hash: "h" });
      }
      if (r.method === "PATCH") {
        if (!opts.stuck) received += r.body.byteLength;
        return json(200, { upload_id: "u/1", received });
      }
      return new Response(null, { status: 204 });
    });
  }

  it.each([
    ["exactly the direct limit", DIRECT_UPLOAD_LIMIT, ["PUT"]],
    ["one byte more", DIRECT_UPLOAD_LIMIT + 1, ["POST", `PATCH 0 ${DIRECT_UPLOAD_LIMIT + 1}`, "POST"]],
    ["40 MiB", 40 * 1024 * 1024, ["POST", `PATCH 0 ${UPLOAD_SLICE}`, `PATCH ${UPLOAD_SLICE} ${UPLOAD_SLICE}`, `PATCH ${2 * UPLOAD_SLICE} ${8 * 1024 * 1024}`, "POST"]],
  ])("%s", async (_name, size, expected) => {
    const { t, seen } = uploadServer();
    await t.upload(HASH, new Uint8Array(size));
    expect(seen.map((s) => (s.method === "PATCH" ? `PATCH ${s.headers.get("Upload-Offset")} ${s.body.byteLength}` : s.method))).toEqual(expected);
    if (size > DIRECT_UPLOAD_LIMIT) expect(seen.at(-1)!.url).toBe("https://api.example/v1/vaults/v1/uploads/u%2F1/finish");
  });

  it("only finishes an upload the server already has whole", async () => {
    const size = DIRECT_UPLOAD_LIMIT + 10;
    const { t, seen } = uploadServer({ startAt: size });
    await t.upload(HASH, new Uint8Array(size));
    expect(seen.map((s) => s.method)).toEqual(["POST", "POST"]);
  });

  it("fails when the server's received count never grows", async () => {
    const { t, seen } = uploadServer({ stuck: true });
    await expect(t.upload(HASH, new Uint8Array(DIRECT_UPLOAD_LIMIT + 1))).rejects.toThrow("did not move past 0");
    expect(seen.filter((s) => s.method === "PATCH")).toHaveLength(1);
  });

  // A browser's fetch hands out a body stream even for a 204; making and draining it costs the
  // page's main thread once per uploaded file.
  it("never touches the body of a 204 answer, whether it is a direct or a resumable upload's", async () => {
    let touched = 0;
    const browserLike = (status: number, value?: unknown) => {
      const answer = value === undefined ? new Response(null, { status }) : json(status, value);
      if (status !== 204) return answer;
      return Object.defineProperty(answer, "body", {
        get: () => {
          touched++;
          return new ReadableStream();
        },
      });
    };
    const { t, seen } = transport((r) =>
      r.method === "POST" && r.url.endsWith("/uploads") ? browserLike(201, { upload_id: "u", received: 0 })
        : r.method === "PATCH" ? browserLike(200, { upload_id: "u", received: r.body.byteLength })
          : browserLike(204),
    );
    await t.upload(HASH, new Uint8Array(3));
    await t.upload(HASH, new Uint8Array(DIRECT_UPLOAD_LIMIT + 1));
    expect(seen.map((s) => s.method)).toEqual(["PUT", "POST", "PATCH", "POST"]);
    expect(touched).toBe(0);
  });

  it("treats a PUT answered 200 instead of 204 as an error", async () => {
    const { t } = transport(() => new Response("", { status: 200 }));
    await expect(t.upload(HASH, new Uint8Array(3))).rejects.toBeInstanceOf(ApiError);
  });
});

describe("HttpTransport blob names", () => {
  it.each([
    ["a path that climbs to the account", "../../../me/tokens"],
    ["an escaped slash", "..%2F..%2Fme"],
    ["a query", HASH + "?x=1"],
    ["upper-case hex", HASH.toUpperCase()],
    ["a short hash", HASH.slice(1)],
    ["an empty hash", ""],
  ])("sends no request for %s and calls it a bad answer", async (_name, hash) => {
    const { t, seen } = transport(() => new Response(new Uint8Array(1), { status: 200 }));
    await expect(t.download(hash)).rejects.toThrow(`not a well-formed blob hash: ${JSON.stringify(hash)}`);
    await expect(t.upload(hash, new Uint8Array(1))).rejects.toThrow("not a well-formed blob hash");
    expect(seen).toEqual([]);
  });

  it("puts a well-formed hash into the blob's address", async () => {
    const { t, seen } = transport(() => new Response(new Uint8Array([7]), { status: 200 }));
    expect(await t.download(HASH)).toEqual(new Uint8Array([7]));
    expect(seen[0]!.url).toBe(`https://api.example/v1/vaults/v1/blobs/${HASH}`);
  });
});

describe("HttpTransport errors", () => {
  it.each([
    ["a problem with code and detail", json(404, { type: "about:blank", title: "Not Found", status: 404, code: "not_found", detail: "No such vault." }), 404, "not_found", "No such vault."],
    ["a problem with only a title", json(403, { title: "Forbidden" }), 403, undefined, "Forbidden"],
    ["an HTML page", new Response("<html>oops</html>", { status: 500, statusText: "Internal Server Error" }), 500, undefined, "Internal Server Error"],
    ["an HTML page without status text", new Response("<html>bad gateway</html>", { status: 502 }), 502, undefined, "Bad Gateway"],
    ["truncated JSON", new Response('{"code":"cursor_exp', { status: 410, statusText: "Gone" }), 410, undefined, "Gone"],
  ])("maps %s", async (_name, response, status, code, message) => {
    const { t } = transport(() => response);
    const error = await t.changes(0).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: "ApiError", status, message });
    expect((error as ApiError).problem.code).toBe(code);
  });

  it.each([
    ["HTML with status 200", new Response("<html></html>", { status: 200 }), "is not JSON"],
    ["truncated JSON with status 200", new Response('{"changes": [', { status: 200 }), "is not JSON"],
    ["JSON of another shape", json(200, { items: [] }), "is not a change page"],
  ])("refuses a successful answer that is %s, without ApiError", async (_name, response, message) => {
    const { t } = transport(() => response);
    const error = await t.changes(0).catch((e: unknown) => e);
    expect(error).not.toBeInstanceOf(ApiError);
    expect(String(error)).toContain(message);
  });

  it("reads commit refusals: conflicts are no error, other 409 codes are", async () => {
    const answers = [
      json(409, { code: "commit_conflict", conflicts: [{ code: "version_mismatch", op_index: 0 }] }),
      json(409, { code: "commit_conflict" }),
    ];
    const { t } = transport(() => answers.shift()!);
    expect(await t.commit([], undefined, "k")).toEqual({ conflicts: [{ code: "version_mismatch", op_index: 0 }] });
    expect(await t.commit([], undefined, "k")).toEqual({ conflicts: [] });
  });

  it.each([
    ["another code, with a detail of its own", json(409, { code: "locked", detail: "Vault is locked." }), "locked"],
    ["no code", json(409, { detail: "Something clashed." }), undefined],
    ["a body that is no JSON", new Response("<html>busy</html>", { status: 409 }), undefined],
  ])("raises a 409 commit refusal with %s as a conflict", async (_name, response, code) => {
    const { t } = transport(() => response);
    const error = await t.commit([], undefined, "k").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 409, problem: { detail: "conflict" }, message: "conflict" });
    expect((error as ApiError).problem.code).toBe(code);
  });

  it("passes network failures through as they are", async () => {
    const t = new HttpTransport({ baseUrl: "http://x", vaultId: "v", token: async () => "", fetch: async () => { throw new TypeError("Failed to fetch"); } });
    await expect(t.download(HASH)).rejects.toThrow(TypeError);
  });

  /** Timers that fire only when the test moves time on. */
  function fakeTimers() {
    let now = 0;
    let armed: { due: number; fn: () => void }[] = [];
    return {
      timers: {
        set: (fn: () => void, ms: number) => {
          const t = { due: now + ms, fn };
          armed.push(t);
          return t;
        },
        clear: (t: unknown) => void (armed = armed.filter((x) => x !== t)),
      },
      advance(ms: number) {
        now += ms;
        for (const t of armed.filter((x) => x.due <= now)) {
          armed = armed.filter((x) => x !== t);
          t.fn();
        }
      },
      get pending() {
        return armed.length;
      },
    };
  }

  /** A body the test feeds a chunk at a time. */
  function fedBody() {
    let feed!: ReadableStreamDefaultController<Uint8Array>;
    const stream = new ReadableStream<Uint8Array>({ start: (c) => void (feed = c) });
    return { stream, chunk: (n: number) => feed.enqueue(new Uint8Array(n).fill(1)), end: () => feed.close() };
  }

  const flush = () => new Promise((r) => setTimeout(r, 0));

  it("ends a download whose server stops sending mid-way, naming what waited, once no byte came for the idle time", async () => {
    const clock = fakeTimers();
    const body = fedBody();
    const t = new HttpTransport({ baseUrl: "http://x", vaultId: "v", token: async () => "", timers: clock.timers, fetch: async () => new Response(body.stream, { status: 200 }) });
    const download = t.download(HASH);
    const failed = download.catch((e: unknown) => e);
    await flush();
    body.chunk(1000);
    await flush();
    clock.advance(59_000);
    body.chunk(1000);
    await flush();
    clock.advance(59_000);
    await flush();
    expect(clock.pending).toBe(1);
    clock.advance(1_000);
    const error = await failed;
    expect(String(error)).toContain(`GET /blobs/${HASH} got no data for 60 s`);
    expect(error).not.toBeInstanceOf(ApiError);
  });

  it.each([
    ["a change page", (t: HttpTransport) => t.changes(0), "GET /changes"],
    ["a tree page", (t: HttpTransport) => t.tree(0), "GET /tree"],
  ])("names %s whose body stops mid-way as a stall, not as an answer that is not JSON", async (_, ask, what) => {
    const clock = fakeTimers();
    const body = fedBody();
    const t = new HttpTransport({ baseUrl: "http://x", vaultId: "v", token: async () => "", timers: clock.timers, fetch: async () => new Response(body.stream, { status: 200 }) });
    const failed = ask(t).catch((e: unknown) => e);
    await flush();
    body.chunk(10);
    await flush();
    clock.advance(60_000);
    const error = await failed;
    expect(String(error)).toContain(what);
    expect(String(error)).toContain("got no data for 60 s");
    expect(String(error)).not.toContain("not JSON");
  });

  it("never cuts a large download that keeps moving, however long it takes", async () => {
    const clock = fakeTimers();
    const body = fedBody();
    const t = new HttpTransport({ baseUrl: "http://x", vaultId: "v", token: async () => "", timers: clock.timers, fetch: async () => new Response(body.stream, { status: 200 }) });
    const download = t.download(HASH);
    await flush();
    // An hour of 30 s gaps.
    for (let i = 0; i < 120; i++) {
      body.chunk(64 * 1024);
      await flush();
      clock.advance(30_000);
    }
    body.end();
    expect((await download).byteLength).toBe(120 * 64 * 1024);
    expect(clock.pending).toBe(0);
  });

  it("ends a request whose server never sends an answer's head", async () => {
    const clock = fakeTimers();
    const t = new HttpTransport({
      baseUrl: "http://x", vaultId: "v", token: async () => "", timers: clock.timers,
      fetch: (_url, init) => new Promise((_resolve, reject) => init.signal!.addEventListener("abort", () => reject(init.signal!.reason))),
    });
    const failed = t.changes(0).catch((e: unknown) => e);
    await flush();
    clock.advance(60_000);
    expect(String(await failed)).toContain("GET /changes?since=0&limit=1000 got no answer within 60 s");
  });

  it("gives up on a server that never answers", async () => {
    const t = new HttpTransport({
      baseUrl: "http://x", vaultId: "v", token: async () => "", timeoutMs: 20,
      fetch: (_url, init) => new Promise((_resolve, reject) => init.signal!.addEventListener("abort", () => reject(init.signal!.reason))),
    });
    await expect(t.changes(0)).rejects.toThrow("GET /changes?since=0&limit=1000 got no answer within 0 s");
  });
});
