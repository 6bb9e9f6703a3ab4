import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createKorvelClient } from "@korvel/api-client";
import { BadAnswerError } from "@korvel/api-client";
import {
  accessToken, configureSession, deviceKey, login, logout, refresh, sessionChannel, sessionStore, browserName, deviceName,
  forgetSession, loginSecondFactor, loginWithApple, loginWithGoogle, startSSO, finishSSO, finishAppHandoff,
  type TokenResponse,
} from "./session";
import { fakeServer, json, problem, type FakeServer } from "./testing";

const flags = vi.hoisted(() => ({ desktop: false }));
vi.mock("../platform/platform", () => ({
  get isDesktop() {
    return flags.desktop;
  },
  isMac: () => false,
  overlayTitleBar: () => false,
}));

const user = { id: "u1", email: "ada@example.com", name: "Ada" };
const tokens = (n: number, extra: Partial<TokenResponse> = {}): TokenResponse => ({
  access_token: `access-${n}`,
  refresh_token: `refresh-${n}`,
  expires_in: 900,
  device_id: "dev-1",
  user,
  ...extra,
});

let server: FakeServer;
let now: number;
let secret: { value: string | null; deletes: number; failRead: boolean };
let deleted: string[];
/** Vault databases that hold unsynced edits, and the lists the session asked about. */
let keep: Set<string>;
let keepAsked: string[][];

beforeEach(() => {
  server = fakeServer();
  now = 1_000_000;
  secret = { value: "refresh-0", deletes: 0, failRead: false };
  deleted = [];
  keep = new Set();
  keepAsked = [];
  flags.desktop = false;
  sessionStore.set({ status: "loading" });
  const idb = {
    databases: async () => [{ name: "korvel-vault-a", version: 1 }, { name: "other", version: 1 }, { name: "korvel-vault-b", version: 1 }],
    deleteDatabase: (name: string) => {
      deleted.push(name);
      const req = {} as IDBOpenDBRequest;
      queueMicrotask(() => req.onsuccess?.(new Event("success")));
      return req;
    },
  };
  configureSession({
    now: () => now,
    authClient: createKorvelClient({ baseUrl: "http://api.test", fetch: server.fetch }),
    secretGet: async () => {
      if (secret.failRead) throw "the keyring is locked";
      return secret.value;
    },
    secretSet: async (v) => void (secret.value = v),
    secretDelete: async () => {
      secret.deletes++;
      secret.value = null;
    },
    locks: undefined,
    indexedDB: idb as unknown as IDBFactory,
    vaultDatabasesToKeep: async (names) => (keepAsked.push(names), keep),
  });
});

afterEach(() => configureSession(null));

const refreshCalls = () => server.log.filter((l) => l.path === "/v1/auth/refresh").length;

describe("refresh", () => {
  it("shares one request between callers that both find the token near expiry", async () => {
    let n = 1;
    server.on("POST", "/v1/auth/refresh", () => json(tokens(n++)));
    await refresh();
    expect(sessionStore.get()).toMatchObject({ status: "signedIn", accessToken: "access-1", expiresAt: now + 900_000 });
    now += 900_000 - 10_000; // 10 s left: inside the renewal margin
    const [a, b] = await Promise.all([accessToken(), accessToken()]);
    expect([a, b]).toEqual(["access-2", "access-2"]);
    expect(refreshCalls()).toBe(2);
  });

  it("sends the stored token in the desktop build and rotates it before the state changes", async () => {
    flags.desktop = true;
    let seenSecretAtSignIn: string | null = null;
    server.on("POST", "/v1/auth/refresh", () => json(tokens(1)));
    const stop = sessionStore.subscribe((s) => {
      if (s.status === "signedIn") seenSecretAtSignIn = secret.value;
    });
    await expect(refresh()).resolves.toBe(true);
    stop();
    expect(server.log[0]!.body).toEqual({ refresh_token: "refresh-0" });
    expect(seenSecretAtSignIn).toBe("refresh-1");
    expect(localStorage.getItem(deviceKey)).toBe("dev-1");
  });

  it("sends an empty token in the web build (the cookie carries it)", async () => {
    server.on("POST", "/v1/auth/refresh", () => json(tokens(1, { refresh_token: "" })));
    await refresh();
    expect(server.log[0]!.body).toEqual({ refresh_token: "" });
  });

  it("starts signed out without any request when the desktop store holds no token", async () => {
    flags.desktop = true;
    secret.value = null;
    await expect(refresh()).resolves.toBe(false);
    expect(sessionStore.get().status).toBe("signedOut");
    expect(server.log).toEqual([]);
  });

  it("signs out but keeps the secret when the credential store cannot be read", async () => {
    flags.desktop = true;
    secret.failRead = true;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await expect(refresh()).resolves.toBe(false);
    expect(sessionStore.get().status).toBe("signedOut");
    expect(secret.deletes).toBe(0);
    expect(warn).toHaveBeenCalledWith("refresh token unreadable", "the keyring is locked");
  });

  it.each([429, 503])("goes offline with a cached user on %i while loading, and keeps the token", async (status) => {
    flags.desktop = true;
    localStorage.setItem("korvel.user", JSON.stringify(user));
    server.on("POST", "/v1/auth/refresh", () => problem(status));
    await expect(refresh()).resolves.toBe(false);
    expect(sessionStore.get()).toEqual({ status: "offline", user });
    expect(secret.value).toBe("refresh-0");
  });

  it.each([429, 503])("leaves a signed-in state and its token alone on %i", async (status) => {
    flags.desktop = true;
    sessionStore.set({ status: "signedIn", user, accessToken: "old", expiresAt: now + 5_000 });
    server.on("POST", "/v1/auth/refresh", () => problem(status));
    await refresh();
    expect(sessionStore.get()).toMatchObject({ status: "signedIn", accessToken: "old" });
    expect(secret.value).toBe("refresh-0");
  });

  it("treats a network failure like a server failure", async () => {
    configureSession({
      now: () => now,
      authClient: createKorvelClient({ baseUrl: "http://api.test", fetch: () => Promise.reject(new TypeError("offline")) }),
      locks: undefined,
    });
    localStorage.setItem("korvel.user", "{not json");
    await refresh();
    expect(sessionStore.get().status).toBe("signedOut");
  });

  it.each([400, 401, 403, 404])("signs out on %i, deletes the token and the vault copies without unsynced edits, keeps the device id", async (status) => {
    flags.desktop = true;
    keep = new Set(["korvel-vault-b"]);
    localStorage.setItem(deviceKey, "dev-9");
    localStorage.setItem("korvel.user", JSON.stringify(user));
    server.on("POST", "/v1/auth/refresh", () => problem(status, "refresh_token_reused"));
    await refresh();
    await vi.waitFor(() => expect(deleted).toEqual(["korvel-vault-a"]));
    expect(keepAsked).toEqual([["korvel-vault-a", "korvel-vault-b"]]);
    expect(sessionStore.get().status).toBe("signedOut");
    expect(secret.value).toBeNull();
    expect(localStorage.getItem(deviceKey)).toBe("dev-9");
    expect(localStorage.getItem("korvel.user")).toBeNull();
  });

  it("serialises refreshes through the exclusive lock", async () => {
    const order: string[] = [];
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    let n = 1;
    server.on("POST", "/v1/auth/refresh", () => (order.push("request"), json(tokens(n++))));
    configureSession({
      now: () => now,
      authClient: createKorvelClient({ baseUrl: "http://api.test", fetch: server.fetch }),
      locks: {
        request: async (name, fn) => {
          order.push(`lock ${name}`);
          await held;
          return fn();
        },
      },
    });
    const p = refresh();
    await Promise.resolve();
    expect(order).toEqual(["lock korvel-session-refresh"]);
    release();
    await p;
    expect(order).toEqual(["lock korvel-session-refresh", "request"]);
  });
});

describe("sign-in", () => {
  it("changes nothing and stores nothing when the answer is a second-factor challenge", async () => {
    flags.desktop = true;
    sessionStore.set({ status: "signedOut" });
    server.on("POST", "/v1/auth/login", () => json({ mfa_token: "m1", methods: ["totp", "recovery_code"] }));
    const result = await login("ada@example.com", "pw");
    expect(result).toEqual({ kind: "mfa", challenge: { mfa_token: "m1", methods: ["totp", "recovery_code"] } });
    expect(sessionStore.get().status).toBe("signedOut");
    expect(secret.value).toBe("refresh-0");
    expect(localStorage.getItem(deviceKey)).toBeNull();
  });

  it("sends the device record with the stored id and accepts tokens", async () => {
    localStorage.setItem(deviceKey, "dev-7");
    server.on("POST", "/v1/auth/login", () => json(tokens(3)));
    await expect(login("a@b.c", "pw")).resolves.toEqual({ kind: "signedIn" });
    expect(server.log[0]!.body).toMatchObject({ email: "a@b.c", password: "pw", device: { platform: "web", id: "dev-7" } });
    expect(sessionStore.get()).toMatchObject({ status: "signedIn", accessToken: "access-3" });
  });
});

describe("answers that are not token answers", () => {
  const html = () => new Response("<!doctype html><title>Korvel</title>", { status: 200, headers: { "Content-Type": "text/html" } });

  it.each([
    ["an HTML page", html],
    ["JSON without tokens", () => json({ ok: true })],
    ["a token answer without a device id", () => json({ ...tokens(1), device_id: undefined })],
    ["a token answer without a user", () => json({ ...tokens(1), user: null })],
  ])("a refresh answered with %s keeps the stored token and the device id", async (_name, answer) => {
    flags.desktop = true;
    localStorage.setItem(deviceKey, "dev-9");
    localStorage.setItem("korvel.user", JSON.stringify(user));
    server.on("POST", "/v1/auth/refresh", answer);
    await expect(refresh()).resolves.toBe(false);
    expect(sessionStore.get()).toEqual({ status: "offline", user });
    expect(secret).toMatchObject({ value: "refresh-0", deletes: 0 });
    expect(localStorage.getItem(deviceKey)).toBe("dev-9");
  });

  it("a signed-in page stays signed in with its token when the refresh answer is unreadable", async () => {
    flags.desktop = true;
    sessionStore.set({ status: "signedIn", user, accessToken: "old", expiresAt: now + 5_000 });
    server.on("POST", "/v1/auth/refresh", html);
    await refresh();
    expect(sessionStore.get()).toMatchObject({ status: "signedIn", accessToken: "old" });
    expect(secret.value).toBe("refresh-0");
  });

  it("a sign-in answered with something else fails and changes nothing", async () => {
    flags.desktop = true;
    sessionStore.set({ status: "signedOut" });
    server.on("POST", "/v1/auth/login", html);
    await expect(login("ada@example.com", "pw")).rejects.toBeInstanceOf(BadAnswerError);
    server.on("POST", "/v1/auth/login", () => json({ mfa_token: "m1" }));
    await expect(login("ada@example.com", "pw")).rejects.toBeInstanceOf(BadAnswerError);
    expect(sessionStore.get().status).toBe("signedOut");
    expect(secret.value).toBe("refresh-0");
    expect(localStorage.getItem(deviceKey)).toBeNull();
  });
});

describe("other sign-in calls", () => {
  beforeEach(() => {
    sessionStore.set({ status: "signedOut" });
    localStorage.setItem(deviceKey, "dev-7");
  });
  const device = { platform: "web", name: "Browser", id: "dev-7" };
  const bodyOf = (path: string) => server.log.find((l) => l.path === path)?.body;

  it("sends the second factor with a code or a recovery code, without a device, and signs in", async () => {
    server.on("POST", "/v1/auth/login/2fa", () => json(tokens(4, { device_id: "dev-7" })));
    await loginSecondFactor("m1", { code: "123456" });
    expect(bodyOf("/v1/auth/login/2fa")).toEqual({ mfa_token: "m1", code: "123456" });
    expect(sessionStore.get()).toMatchObject({ status: "signedIn", accessToken: "access-4" });
    server.log.length = 0;
    await loginSecondFactor("m2", { recovery_code: "abcd-efgh" });
    expect(bodyOf("/v1/auth/login/2fa")).toEqual({ mfa_token: "m2", recovery_code: "abcd-efgh" });
  });

  it("sends provider sign-ins with only the optional fields that were given", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("curl/8.0");
    server.on("POST", "/v1/auth/oidc/google", () => json(tokens(5, { device_id: "dev-7" })));
    server.on("POST", "/v1/auth/oidc/apple", () => json({ mfa_token: "m3", methods: ["totp"] }));
    await expect(loginWithGoogle("idt", "raw-nonce")).resolves.toEqual({ kind: "signedIn" });
    expect(bodyOf("/v1/auth/oidc/google")).toEqual({ id_token: "idt", nonce: "raw-nonce", device });
    server.log.length = 0;
    await loginWithGoogle("idt", "raw-nonce", "Acme");
    expect(bodyOf("/v1/auth/oidc/google")).toEqual({ id_token: "idt", nonce: "raw-nonce", device, workspace_name: "Acme" });

    sessionStore.set({ status: "signedOut" });
    const result = await loginWithApple("idt2", "n2", "auth-code", "Ada", "Acme");
    expect(result).toEqual({ kind: "mfa", challenge: { mfa_token: "m3", methods: ["totp"] } });
    expect(sessionStore.get().status).toBe("signedOut");
    expect(bodyOf("/v1/auth/oidc/apple")).toEqual({
      id_token: "idt2", nonce: "n2", device, workspace_name: "Acme", name: "Ada", authorization_code: "auth-code",
    });
    server.log.length = 0;
    await loginWithApple("idt3", "n3");
    expect(bodyOf("/v1/auth/oidc/apple")).toEqual({ id_token: "idt3", nonce: "n3", device });
  });

  it("starts single sign-on with the e-mail and finishes it with state and code, or the hand-off", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("curl/8.0");
    server.on("POST", "/v1/auth/sso/start", () => json({ authorize_url: "https://idp.example/authorize?x=1" }));
    server.on("POST", "/v1/auth/sso/finish", () => json(tokens(6, { device_id: "dev-7" })));
    await expect(startSSO("ada@acme.example")).resolves.toBe("https://idp.example/authorize?x=1");
    expect(bodyOf("/v1/auth/sso/start")).toEqual({ email: "ada@acme.example" });
    await finishSSO({ state: "s1", code: "c1" });
    expect(bodyOf("/v1/auth/sso/finish")).toEqual({ state: "s1", code: "c1", device });
    expect(sessionStore.get()).toMatchObject({ status: "signedIn", accessToken: "access-6" });
    server.log.length = 0;
    await finishSSO({ handoff: "h1" });
    expect(bodyOf("/v1/auth/sso/finish")).toEqual({ handoff: "h1", device });
    server.on("POST", "/v1/auth/sso/start", () => json({}));
    await expect(startSSO("ada@acme.example")).rejects.toBeInstanceOf(BadAnswerError);
  });

  it("redeems the desktop hand-off code with its verifier and stores the refresh token", async () => {
    flags.desktop = true;
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("curl/8.0");
    server.on("POST", "/v1/auth/app-handoff/finish", () => json(tokens(7, { device_id: "dev-7" })));
    await finishAppHandoff("kv_ah_code", "verifier-43");
    // The desktop program signs in under its own name, not its web view's browser identity.
    expect(bodyOf("/v1/auth/app-handoff/finish")).toEqual({ code: "kv_ah_code", code_verifier: "verifier-43", device: { ...device, name: "Korvel desktop" } });
    expect(secret.value).toBe("refresh-7");
    expect(sessionStore.get()).toMatchObject({ status: "signedIn", accessToken: "access-7" });
  });

  it("tells other pages about a sign-in, but not about a refresh", async () => {
    const posted: unknown[] = [];
    vi.spyOn(BroadcastChannel.prototype, "postMessage").mockImplementation((m) => void posted.push(m));
    server.on("POST", "/v1/auth/refresh", () => json(tokens(8, { device_id: "dev-7" })));
    server.on("POST", "/v1/auth/login", () => json(tokens(9, { device_id: "dev-7" })));
    await refresh();
    expect(posted).toEqual([]);
    await login("ada@example.com", "pw");
    expect(posted).toEqual(["signed-in"]);
  });
});

describe("logout", () => {
  it("still signs out and cleans up when the server cannot be reached", async () => {
    flags.desktop = true;
    sessionStore.set({ status: "signedIn", user, accessToken: "a", expiresAt: now + 600_000 });
    localStorage.setItem("korvel.vaults", "[]");
    configureSession({
      now: () => now,
      authClient: createKorvelClient({ baseUrl: "http://api.test", fetch: () => Promise.reject(new TypeError("offline")) }),
      secretDelete: async () => void (secret.value = null),
      locks: undefined,
      indexedDB: { databases: async () => [{ name: "korvel-vault-x" }], deleteDatabase: (n: string) => {
        deleted.push(n);
        const req = {} as IDBOpenDBRequest;
        queueMicrotask(() => req.onblocked?.(new Event("blocked") as IDBVersionChangeEvent));
        return req;
      } } as unknown as IDBFactory,
    });
    const posted: unknown[] = [];
    const spy = vi.spyOn(BroadcastChannel.prototype, "postMessage").mockImplementation((m) => void posted.push(m));
    await logout();
    spy.mockRestore();
    expect(sessionStore.get().status).toBe("signedOut");
    expect(secret.value).toBeNull();
    expect(deleted).toEqual(["korvel-vault-x"]);
    expect(localStorage.getItem("korvel.vaults")).toBeNull();
    expect(posted).toEqual(["signed-out"]);
  });

  it("forgetSession signs out without the server and keeps the cached vault list", () => {
    localStorage.setItem("korvel.vaults", "[]");
    sessionStore.set({ status: "signedIn", user, accessToken: "a", expiresAt: now + 600_000 });
    forgetSession();
    expect(sessionStore.get().status).toBe("signedOut");
    expect(server.log).toEqual([]);
    expect(localStorage.getItem("korvel.vaults")).toBe("[]");
  });
});

describe("messages from other pages", () => {
  it("a signed-out page picks up a sign-in made in another page", async () => {
    server.on("POST", "/v1/auth/refresh", () => json(tokens(1)));
    sessionStore.set({ status: "signedOut" });
    sessionChannel()!.onmessage!(new MessageEvent("message", { data: "signed-in" }));
    await vi.waitFor(() => expect(sessionStore.get()).toMatchObject({ status: "signedIn", accessToken: "access-1" }));
    expect(refreshCalls()).toBe(1);
  });

  it("ignores signed-in when already signed in, and signs out on signed-out", async () => {
    const channel = sessionChannel()!;
    sessionStore.set({ status: "signedIn", user, accessToken: "a", expiresAt: now + 600_000 });
    channel.onmessage!(new MessageEvent("message", { data: "signed-in" }));
    await Promise.resolve();
    expect(server.log).toEqual([]);
    channel.onmessage!(new MessageEvent("message", { data: "signed-out" }));
    expect(sessionStore.get().status).toBe("signedOut");
    expect(server.log).toEqual([]);
  });
});

describe("network back", () => {
  it("refreshes an offline session when the window goes online, and nothing otherwise", async () => {
    server.on("POST", "/v1/auth/refresh", () => json(tokens(1)));
    sessionStore.set({ status: "signedOut" });
    window.dispatchEvent(new Event("online"));
    await Promise.resolve();
    expect(refreshCalls()).toBe(0);
    sessionStore.set({ status: "offline", user });
    window.dispatchEvent(new Event("online"));
    await vi.waitFor(() => expect(sessionStore.get().status).toBe("signedIn"));
    expect(refreshCalls()).toBe(1);
  });
});

describe("browserName", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0", "Edge on Windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", "Safari on macOS"],
    ["Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0", "Firefox on Linux"],
    ["Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36", "Chrome on Android"],
    ["curl/8.0", "Browser"],
  ])("%s", (ua, expected) => {
    expect(browserName(ua)).toBe(expected);
  });
});

describe("deviceName", () => {
  const webKitGtk = "Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
  afterEach(() => {
    flags.desktop = false;
  });
  it.each([
    [false, webKitGtk, "Safari on Linux"],
    [true, webKitGtk, "Korvel desktop on Linux"],
    [true, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0", "Korvel desktop on Windows"],
    [true, "curl/8.0", "Korvel desktop"],
  ])("names the desktop program for itself, not by its web view (desktop build: %s)", (desktop, ua, expected) => {
    flags.desktop = desktop;
    expect(deviceName(ua)).toBe(expected);
  });
});
