import { describe, expect, it } from "vitest";
import { ApiError, createKorvelClient, isProblem, unwrap } from "./index";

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
