import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { ApiError, BadAnswerError, createKorvelClient } from "@korvel/api-client";
import { HttpTransport } from "@korvel/sync";
import { ShownError } from "@korvel/core";
import { useQuery, QueryClientProvider } from "@tanstack/react-query";
import { render, waitFor } from "@testing-library/react";
import {
  createApi, createQueryClient, dispositionName, downloadFromApi, errorCode, errorMessage, fieldErrors, safeRedirect,
  uploadAvatar,
} from "./api";
import { configureSession, sessionStore, type TokenResponse } from "./session";
import { workspacesQuery } from "./queries";
import { fakeServer, json, problem, type FakeServer } from "./testing";

const user = { id: "u1", email: "a@b.c", name: "A" };
let server: FakeServer;
let refreshes: number;

beforeEach(() => {
  server = fakeServer();
  refreshes = 0;
  server.on("POST", "/v1/auth/refresh", () => {
    refreshes++;
    return json({ access_token: `new-${refreshes}`, expires_in: 900, device_id: "d", user } satisfies TokenResponse);
  });
  configureSession({
    now: () => 0,
    authClient: createKorvelClient({ baseUrl: "http://api.test", fetch: server.fetch }),
    locks: undefined,
  });
  sessionStore.set({ status: "signedIn", user, accessToken: "old", expiresAt: 10_000_000 });
});

afterEach(() => configureSession(null));

function apiOn(base = "http://api.test") {
  vi.stubEnv("VITE_KORVEL_API_BASE_URL", base);
  const client = createApi(server.fetch);
  vi.unstubAllEnvs();
  return client;
}

describe("renewal after 401", () => {
  it("sends a read again once with the new token and hands back that answer", async () => {
    let calls = 0;
    server.on("GET", "/v1/me", (req) => (++calls === 1 ? problem(401) : json({ auth: req.headers.get("Authorization") })));
    const res = await apiOn().GET("/v1/me");
    expect(res.data).toEqual({ auth: "Bearer new-1" });
    expect(server.log.map((l) => `${l.method} ${l.path} ${l.auth ?? ""}`)).toEqual([
      "GET /v1/me Bearer old",
      "POST /v1/auth/refresh ",
      "GET /v1/me Bearer new-1",
    ]);
  });

  it("returns a second 401 as it is", async () => {
    server.on("GET", "/v1/me", () => problem(401));
    const res = await apiOn().GET("/v1/me");
    expect(res.response.status).toBe(401);
    expect(server.log.filter((l) => l.path === "/v1/me")).toHaveLength(2);
  });

  it("never sends a write again, even when the renewal succeeds", async () => {
    server.on("PUT", "/v1/me/preferences", () => problem(401));
    const res = await apiOn().PUT("/v1/me/preferences", { body: { theme: "dark" } });
    expect(res.response.status).toBe(401);
    expect(refreshes).toBe(1);
    expect(server.log.filter((l) => l.path === "/v1/me/preferences")).toHaveLength(1);
  });

  it("keeps the 401 when the renewal fails", async () => {
    server.on("POST", "/v1/auth/refresh", () => problem(401));
    server.on("GET", "/v1/me", () => problem(401));
    const res = await apiOn().GET("/v1/me");
    expect(res.response.status).toBe(401);
    expect(server.log.filter((l) => l.path === "/v1/me")).toHaveLength(1);
    expect(sessionStore.get().status).toBe("signedOut");
  });

  it("produces a single slash before v1 for a base with trailing slashes", async () => {
    server.on("GET", "/v1/me", () => json({}));
    await apiOn("http://api.test///").GET("/v1/me");
    expect(server.log[0]!.path).toBe("/v1/me");
  });
});

const apiError = (status: number, extra: Record<string, unknown> = {}) =>
  new ApiError({ type: "about:blank/x", title: "Title text", status, ...extra });

describe("errorMessage", () => {
  it.each([
    ["a known code, whatever the detail", apiError(401, { code: "invalid_credentials", detail: "nope" }), "The email or password is incorrect."],
    ["an unknown code shows the detail", apiError(400, { code: "brand_new", detail: "Server says" }), "Server says"],
    ["no detail shows the title", apiError(400, {}), "Title text"],
    ["429 without a code", apiError(429, { detail: "slow" }), "Too many attempts. Wait a minute and try again."],
    ["a network failure", new TypeError("Failed to fetch"), "Korvel could not reach the server. Check your connection and try again."],
    ["an HTML error page", new Error("Korvel API request failed with status 502"), "Something went wrong. Please try again."],
    ["a native command's own text", "not a folder", "not a folder"],
    ["an empty text", "", "Something went wrong. Please try again."],
    ["a code naming an object key", apiError(400, { code: "constructor", detail: "d" }), "d"],
    ["a success answer that could not be read", new BadAnswerError(), "Korvel could not reach the server. Check your connection and try again."],
    ["a failure worded for people", new ShownError("The zip file is damaged.", { cause: new RangeError("x") }), "The zip file is damaged."],
    ["the browser's reason a file could not be read", new DOMException("The file could not be read.", "NotReadableError"), "The file could not be read."],
    ["a fault of the program's own", new RangeError("Invalid array length"), "Something went wrong. Please try again."],
    ["something that is no error", 3, "Something went wrong. Please try again."],
  ])("%s", (_name, error, text) => {
    expect(errorMessage(error)).toBe(text);
  });

  it.each([
    ["its detail", { type: "about:blank", title: "Not Found", status: 404, code: "not_found", detail: "No such vault." }, 404, "No such vault."],
    ["the catalog's text for its code", { type: "about:blank", title: "Too Many Requests", status: 429, code: "rate_limited" }, 429, "Too many attempts. Wait a minute and try again."],
    ["its status text without a body", null, 403, "Forbidden"],
  ])("words a refusal of a vault's sync like any other refusal: %s", async (_name, body, status, text) => {
    const transport = new HttpTransport({
      baseUrl: "http://api.test",
      vaultId: "v1",
      token: async () => "t",
      fetch: async () => (body ? json(body, status) : new Response(null, { status })),
    });
    const error = await transport.changes(0).catch((e: unknown) => e);
    expect(errorMessage(error)).toBe(text);
    expect(errorCode(error)).toBe(body?.code);
  });

  it("reads field errors (first per field) and the code", () => {
    const e = apiError(422, {
      code: "invalid",
      errors: [
        { field: "email", detail: "first" },
        { field: "email", detail: "second" },
        { field: "name", detail: "too long" },
      ],
    });
    expect(fieldErrors(e)).toEqual({ email: "first", name: "too long" });
    expect(fieldErrors(new Error("x"))).toEqual({});
    expect(errorCode(e)).toBe("invalid");
    expect(errorCode("x")).toBeUndefined();
  });
});

describe("safeRedirect", () => {
  it.each([
    ["/vault/x?file=a", "/vault/x?file=a"],
    ["/settings/ai#top", "/settings/ai#top"],
    ["//evil.example", "/"],
    ["/\\evil.example", "/"],
    ["/\t/evil.example", "/"],
    ["/\n/evil.example", "/"],
    ["https://evil.example/", "/"],
    ["javascript:alert(1)", "/"],
    ["", "/"],
    ["vault/x", "/"],
    [undefined, "/"],
  ])("%j → %j", (input, expected) => {
    expect(safeRedirect(input)).toBe(expected);
  });
});

describe("query cache retries", () => {
  it.each([
    [404, 1],
    [503, 3],
    [401, 2],
  ])("a query failing with %i is tried %i times in all", async (status, tries) => {
    const client = createQueryClient();
    client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retryDelay: 0 } });
    const fn = vi.fn(async () => {
      throw apiError(status);
    });
    function Probe() {
      useQuery({ queryKey: ["probe", status], queryFn: fn });
      return null;
    }
    render(
      <QueryClientProvider client={client}>
        <Probe />
      </QueryClientProvider>,
    );
    await waitFor(() => expect(client.getQueryState(["probe", status])?.status).toBe("error"));
    expect(fn).toHaveBeenCalledTimes(tries);
  });

  it("tries a network failure three times in all", async () => {
    const client = createQueryClient();
    client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retryDelay: 0 } });
    const fn = vi.fn(async () => {
      throw new TypeError("offline");
    });
    function Probe() {
      useQuery({ queryKey: ["net"], queryFn: fn });
      return null;
    }
    render(
      <QueryClientProvider client={client}>
        <Probe />
      </QueryClientProvider>,
    );
    await waitFor(() => expect(client.getQueryState(["net"])?.status).toBe("error"));
    expect(fn).toHaveBeenCalledTimes(3);
  });

  it.each([
    ["a server failure", () => problem(503)],
    ["no connection", () => Promise.reject(new TypeError("offline"))],
  ])("asks for the workspace list once after %s", async (_, answer) => {
    server.on("GET", "/v1/workspaces", answer);
    vi.spyOn(globalThis, "fetch").mockImplementation((input, init) => server.fetch(new Request(input, init)));
    onTestFinished(() => void vi.restoreAllMocks());
    const client = createQueryClient();
    client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retryDelay: 0 } });
    await expect(client.fetchQuery(workspacesQuery)).rejects.toBeDefined();
    expect(server.log.filter((r) => r.path === "/v1/workspaces")).toHaveLength(1);
  });
});

describe("dispositionName", () => {
  it.each([
    ['attachment; filename="notes.zip"', "notes.zip"],
    ["attachment; filename=export.json; size=3", "export.json"],
    ["inline", undefined],
    [null, undefined],
  ])("%j → %j", (header, expected) => {
    expect(dispositionName(header)).toBe(expected);
  });
});

describe("requests outside the typed client", () => {
  let calls: { url: string; init: RequestInit }[];
  beforeEach(() => {
    calls = [];
    vi.stubEnv("VITE_KORVEL_API_BASE_URL", "http://api.test/");
  });
  afterEach(() => vi.unstubAllEnvs());
  const answer = (response: () => Response) =>
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
      calls.push({ url: String(input), init: init ?? {} });
      return response();
    });

  it("downloads with the bearer token and without cookies, named by the answer", async () => {
    answer(() => new Response("zip", { headers: { "Content-Disposition": 'attachment; filename="notes.zip"' } }));
    const created = vi.fn(() => "blob:x");
    Object.assign(URL, { createObjectURL: created, revokeObjectURL: vi.fn() });
    const clicked: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this.download);
    });
    await downloadFromApi("/v1/me/export", "export.zip");
    expect(calls[0]!.url).toBe("http://api.test/v1/me/export");
    expect(calls[0]!.init.credentials).toBe("omit");
    expect(new Headers(calls[0]!.init.headers).get("Authorization")).toBe("Bearer old");
    expect(clicked).toEqual(["notes.zip"]);
  });

  it("reports a failed download with the server's detail, else with its status", async () => {
    answer(() => problem(404, "not_found", "No such export."));
    await expect(downloadFromApi("/v1/me/export", "x")).rejects.toThrow("No such export.");
    answer(() => new Response("<html>", { status: 502 }));
    await expect(downloadFromApi("/v1/me/export", "x")).rejects.toThrow("The download failed (502).");
  });

  describe("profile photo", () => {
    beforeEach(() => {
      vi.stubGlobal("createImageBitmap", async () => ({ width: 300, height: 200 }));
      vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({
        fillRect: () => undefined,
        drawImage: () => undefined,
      } as unknown as CanvasRenderingContext2D);
      vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((done) => done(new Blob(["jpeg"])));
    });
    afterEach(() => vi.unstubAllGlobals());

    it("uploads without cookies and puts the answered user into the session", async () => {
      const updated = { ...user, avatar_url: "/v1/avatars/u1.jpg" };
      answer(() => json(updated));
      await expect(uploadAvatar(new Blob(["png"]))).resolves.toEqual(updated);
      expect(calls[0]!.url).toBe("http://api.test/v1/me/avatar");
      expect(calls[0]!.init).toMatchObject({ method: "PUT", credentials: "omit" });
      expect(new Headers(calls[0]!.init.headers).get("Content-Type")).toBe("application/octet-stream");
      expect(sessionStore.get()).toMatchObject({ status: "signedIn", user: updated });
    });

    it("keeps the session's user when the answer is not a user", async () => {
      answer(() => new Response("<html>ok</html>", { status: 200 }));
      await expect(uploadAvatar(new Blob(["png"]))).rejects.toBeInstanceOf(BadAnswerError);
      expect(sessionStore.get()).toMatchObject({ user });
    });
  });
});
