import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../platform/bridge";
import { configureSession } from "./session";
import { fakeServer, json } from "./testing";
import { createKorvelClient } from "@korvel/api-client";
import {
  ATTEMPT_KEY, ATTEMPT_LIFETIME_MS, base64Url, finishBrowserSignIn, pkceChallenge, startBrowserSignIn,
} from "./browserSignIn";

const CODE = "kv_ah_" + "c".repeat(24);

describe("pkceChallenge", () => {
  it("gives the S256 challenge of the RFC 7636 example verifier", async () => {
    await expect(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).resolves.toBe(
      "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
    );
  });

  it("writes URL-safe Base64 without padding", () => {
    expect(base64Url(new Uint8Array([0xfb, 0xff, 0xfe]))).toBe("-__-");
    expect(base64Url(new Uint8Array([0x61]))).toBe("YQ");
  });
});

describe("browser sign-in hand-off", () => {
  let opened: string[];
  let server: ReturnType<typeof fakeServer>;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-03-01T10:00:00Z"));
    sessionStorage.clear();
    opened = [];
    setTransport(async (url, init) => {
      if (url.endsWith("open_url")) opened.push((JSON.parse(String(init.body)) as { url: string }).url);
      return new Response("null", { headers: { "Content-Type": "application/json" } });
    });
    server = fakeServer();
    server.on("POST", "/v1/auth/app-handoff/finish", () =>
      json({ access_token: "at", refresh_token: "rt", expires_in: 900, device_id: "d", user: { id: "u", email: "a@b.c", name: "A" } }),
    );
    configureSession({
      authClient: createKorvelClient({ baseUrl: "http://api.test", fetch: server.fetch }),
      secretSet: async () => undefined,
      secretDelete: async () => undefined,
    });
  });

  afterEach(() => {
    vi.useRealTimers();
    setTransport(null);
    configureSession(null);
  });

  const stored = () => JSON.parse(sessionStorage.getItem(ATTEMPT_KEY)!) as { verifier: string; state: string; startedAt: number };

  it("opens the browser with the challenge, never the verifier, and the e-mail only for single sign-on", async () => {
    await startBrowserSignIn("sso", "ada@example.com");
    const attempt = stored();
    expect(attempt.verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(attempt.state).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(attempt.startedAt).toBe(Date.now());
    const url = new URL(opened[0]!);
    expect(url.pathname).toBe("/app-signin");
    expect(Object.fromEntries(url.searchParams)).toEqual({
      challenge: await pkceChallenge(attempt.verifier),
      state: attempt.state,
      via: "sso",
      email: "ada@example.com",
    });
    expect(opened[0]).not.toContain(attempt.verifier);

    await startBrowserSignIn("google");
    expect(stored().state).not.toBe(attempt.state);
    expect(new URL(opened[1]!).searchParams.has("email")).toBe(false);
  });

  it("redeems a matching link once, with the verifier", async () => {
    await startBrowserSignIn("apple");
    const { state, verifier } = stored();
    await expect(finishBrowserSignIn(CODE, state)).resolves.toBe(true);
    expect(server.log.map((l) => l.body)).toEqual([{ code: CODE, code_verifier: verifier, device: expect.anything() }]);
    expect(sessionStorage.getItem(ATTEMPT_KEY)).toBeNull();
    await expect(finishBrowserSignIn(CODE, state)).resolves.toBe(false);
    expect(server.log).toHaveLength(1);
  });

  it.each([
    ["another state", (s: string) => [s.replace(/.$/, (c) => (c === "A" ? "B" : "A")), 0]],
    ["15 minutes and 1 ms late", (s: string) => [s, ATTEMPT_LIFETIME_MS + 1]],
  ] as const)("ignores a link with %s and keeps the attempt waiting", async (_name, make) => {
    await startBrowserSignIn("google");
    const before = sessionStorage.getItem(ATTEMPT_KEY);
    const [state, wait] = make(stored().state) as [string, number];
    vi.setSystemTime(Date.now() + wait);
    await expect(finishBrowserSignIn(CODE, state)).resolves.toBe(false);
    expect(sessionStorage.getItem(ATTEMPT_KEY)).toBe(before);
    expect(server.log).toHaveLength(0);
  });

  it("honours a link exactly 15 minutes after the start", async () => {
    await startBrowserSignIn("google");
    vi.setSystemTime(Date.now() + ATTEMPT_LIFETIME_MS);
    await expect(finishBrowserSignIn(CODE, stored().state)).resolves.toBe(true);
  });

  it.each([["nothing stored", null], ["junk stored", "{not json"], ["a record missing its verifier", '{"state":"abcdefghij","startedAt":1}']])(
    "ignores a link when %s",
    async (_name, text) => {
      if (text !== null) sessionStorage.setItem(ATTEMPT_KEY, text);
      await expect(finishBrowserSignIn(CODE, "abcdefghij")).resolves.toBe(false);
      expect(server.log).toHaveLength(0);
    },
  );

  it("passes a refused code on to the caller after using up the attempt", async () => {
    server.on("POST", "/v1/auth/app-handoff/finish", () =>
      json({ type: "x", title: "Bad", status: 400, code: "invalid_code", detail: "That code is not right." }, 400),
    );
    await startBrowserSignIn("google");
    await expect(finishBrowserSignIn(CODE, stored().state)).rejects.toMatchObject({ status: 400 });
    expect(sessionStorage.getItem(ATTEMPT_KEY)).toBeNull();
  });
});
