// Who is signed in, with which access token. The access token lives only in memory; the refresh token
// lives in an HttpOnly cookie (web build) or in the platform credential store (desktop build). Refresh
// tokens work once, so one refresh runs at a time per page and, through an exclusive lock, per origin.
import { ApiError, createKorvelClient, unwrap, type KorvelClient } from "@korvel/api-client";
import { isRecord } from "@korvel/core";
import { VAULT_DATABASE_PREFIX, VAULT_LIST_KEY, vaultDatabasesToKeep } from "@korvel/sync";
import { isDesktop } from "../platform/platform";
import { webClientOptions } from "./config";
import { createStore } from "./store";
import { storageGet, storageRemove, storageSet } from "./storage";

export interface User {
  id: string;
  email: string;
  name: string;
  avatar_url?: string | null;
  [key: string]: unknown;
}

export type SessionState =
  | { status: "loading" }
  | { status: "signedOut" }
  | { status: "signedIn"; user: User; accessToken: string; expiresAt: number }
  | { status: "offline"; user: User };

export interface TokenResponse {
  access_token: string;
  refresh_token?: string;
  expires_in: number;
  device_id: string;
  user: User;
}

export interface MFAChallenge {
  mfa_token: string;
  methods: string[];
}

export type LoginResult = { kind: "signedIn" } | { kind: "mfa"; challenge: MFAChallenge };

export interface DeviceInfo {
  platform: "web";
  name: string;
  id?: string;
}

export const deviceKey = "korvel.deviceId";
const USER_KEY = "korvel.user";
const CHANNEL = "korvel-session";
const LOCK = "korvel-session-refresh";
const SECRET = "refresh-token";
export const RENEW_MARGIN_MS = 30_000;

export function hasUser(state: SessionState): state is Extract<SessionState, { user: User }> {
  return state.status === "signedIn" || state.status === "offline";
}

export const sessionStore = createStore<SessionState>({ status: "loading" });

// Every change to signedOut forgets the cached user.
sessionStore.subscribe((state) => {
  if (state.status === "signedOut") storageRemove(USER_KEY);
});

/** Seams for tests: the clock, the credential store and the platform services. */
export interface SessionEnv {
  now: () => number;
  authClient: KorvelClient;
  secretGet: () => Promise<string | null>;
  secretSet: (value: string) => Promise<void>;
  secretDelete: () => Promise<void>;
  locks?: { request: (name: string, fn: () => Promise<boolean>) => Promise<boolean> };
  indexedDB?: Pick<IDBFactory, "databases" | "deleteDatabase">;
  /** Of these vault databases, those holding edits not yet synced (or open in this page). */
  vaultDatabasesToKeep?: (names: string[]) => Promise<Set<string>>;
}

async function nativeSecrets() {
  return import("../platform/commands");
}

function defaultEnv(): SessionEnv {
  const nav = globalThis.navigator as (Navigator & { locks?: LockManager }) | undefined;
  return {
    now: () => Date.now(),
    authClient: createKorvelClient(webClientOptions()),
    secretGet: async () => (await nativeSecrets()).secretGet(SECRET),
    secretSet: async (value) => (await nativeSecrets()).secretSet(SECRET, value),
    secretDelete: async () => (await nativeSecrets()).secretDelete(SECRET),
    locks: nav?.locks
      ? { request: (name, fn) => nav.locks!.request(name, { mode: "exclusive" }, fn) as unknown as Promise<boolean> }
      : undefined,
    indexedDB: globalThis.indexedDB,
    vaultDatabasesToKeep,
  };
}

let env: SessionEnv | null = null;
function getEnv(): SessionEnv {
  return (env ??= defaultEnv());
}

/** Replaces platform services (tests); null goes back to the real ones. */
export function configureSession(overrides: Partial<SessionEnv> | null): void {
  env = overrides ? { ...defaultEnv(), ...overrides } : null;
}

export function authClient(): KorvelClient {
  return getEnv().authClient;
}

export { storageGet };

/** A device name made from the user-agent text, such as "Edge on Windows". */
export function browserName(userAgent: string = globalThis.navigator?.userAgent ?? ""): string {
  const browser = /Edg\//.test(userAgent)
    ? "Edge"
    : /Firefox\//.test(userAgent)
      ? "Firefox"
      : /Chrome\//.test(userAgent)
        ? "Chrome"
        : /Safari\//.test(userAgent)
          ? "Safari"
          : "Browser";
  return onSystem(browser, userAgent);
}

/**
 * This device's name, for sign-ins and conflict copies: in a browser its browserName; in the desktop
 * program "Korvel desktop on" and the system, since the web view's browser identity (Safari on
 * Linux) names no browser that a person runs.
 */
export function deviceName(userAgent: string = globalThis.navigator?.userAgent ?? ""): string {
  return isDesktop ? onSystem("Korvel desktop", userAgent) : browserName(userAgent);
}

function onSystem(name: string, userAgent: string): string {
  const system = /Mac OS X/.test(userAgent)
    ? "macOS"
    : /Windows/.test(userAgent)
      ? "Windows"
      : /Android/.test(userAgent)
        ? "Android"
        : /iPhone|iPad/.test(userAgent)
          ? "iOS"
          : /Linux/.test(userAgent)
            ? "Linux"
            : undefined;
  return system ? `${name} on ${system}` : name;
}

function deviceInfo(): DeviceInfo {
  const id = storageGet(deviceKey);
  return id ? { platform: "web", name: deviceName(), id } : { platform: "web", name: deviceName() };
}

// ---- cross-page messages ----

let channel: BroadcastChannel | null = null;
function post(message: "signed-in" | "signed-out"): void {
  try {
    channel?.postMessage(message);
  } catch {
    // a closed channel only means other pages hear nothing
  }
}

function listenOnce(): void {
  if (typeof BroadcastChannel === "function") {
    try {
      channel = new BroadcastChannel(CHANNEL);
      channel.onmessage = (e: MessageEvent) => {
        if (e.data === "signed-out") sessionStore.set({ status: "signedOut" });
        else if (e.data === "signed-in" && sessionStore.get().status !== "signedIn") void refresh();
      };
    } catch {
      channel = null;
    }
  }
  globalThis.addEventListener?.("online", () => {
    if (sessionStore.get().status === "offline") void refresh();
  });
}
listenOnce();

/** Test seam: the channel the page listens on. */
export function sessionChannel(): BroadcastChannel | null {
  return channel;
}

// ---- tokens ----

async function acceptTokens(tokens: TokenResponse, broadcast: boolean): Promise<void> {
  const e = getEnv();
  if (isDesktop) {
    // Stored before the state changes, so nobody can refresh with the old token in between.
    if (tokens.refresh_token) await e.secretSet(tokens.refresh_token);
    else await e.secretDelete();
  }
  storageSet(deviceKey, tokens.device_id);
  storageSet(USER_KEY, JSON.stringify(tokens.user));
  sessionStore.set({
    status: "signedIn",
    user: tokens.user,
    accessToken: tokens.access_token,
    expiresAt: e.now() + tokens.expires_in * 1000,
  });
  if (broadcast) post("signed-in");
}

export function isUser(value: unknown): value is User {
  return isRecord(value) && typeof value.id === "string" && value.id !== "" && typeof value.email === "string";
}

/** A token answer the session can rely on; anything else must leave the sign-in as it was. */
export function isTokenResponse(value: unknown): value is TokenResponse {
  return (
    isRecord(value) &&
    typeof value.access_token === "string" &&
    value.access_token !== "" &&
    typeof value.expires_in === "number" &&
    Number.isFinite(value.expires_in) &&
    typeof value.device_id === "string" &&
    value.device_id !== "" &&
    (value.refresh_token === undefined || value.refresh_token === null || typeof value.refresh_token === "string") &&
    isUser(value.user)
  );
}

function isChallenge(value: unknown): value is MFAChallenge {
  return (
    isRecord(value) &&
    typeof value.mfa_token === "string" &&
    value.mfa_token !== "" &&
    Array.isArray(value.methods) &&
    value.methods.every((m) => typeof m === "string")
  );
}

/** A sign-in answer: a challenge when it has the key mfa_token, else tokens. */
function isSignInAnswer(value: unknown): value is TokenResponse | MFAChallenge {
  return isRecord(value) && "mfa_token" in value ? isChallenge(value) : isTokenResponse(value);
}

function cachedUser(): User | undefined {
  const text = storageGet(USER_KEY);
  if (!text) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    if (isUser(value)) return value;
  } catch {
    // a corrupt cache counts as none
  }
  return undefined;
}

function refused(error: unknown): boolean {
  return error instanceof ApiError && error.status < 500 && error.status !== 429;
}

let inFlight: Promise<boolean> | null = null;

async function refreshInsideLock(): Promise<boolean> {
  const e = getEnv();
  let stored = "";
  if (isDesktop) {
    try {
      stored = (await e.secretGet()) ?? "";
    } catch (error) {
      // A locked store may open again later: keep the secret.
      console.warn("refresh token unreadable", error);
      sessionStore.set({ status: "signedOut" });
      return false;
    }
    if (stored === "") {
      sessionStore.set({ status: "signedOut" });
      return false;
    }
  }
  const before = sessionStore.get();
  try {
    const tokens = unwrap(await e.authClient.POST("/v1/auth/refresh", { body: { refresh_token: stored } }), isTokenResponse);
    await acceptTokens(tokens, false);
    return true;
  } catch (error) {
    if (refused(error)) {
      sessionStore.set({ status: "signedOut" });
      if (isDesktop) void e.secretDelete().catch(() => undefined);
      // The sign-in ended by itself, not by the person: local copies with unsynced edits stay until
      // they are synced after the next sign-in.
      void clearLocalVaults({ keepUnsynced: true });
      return false;
    }
    if (before.status !== "signedIn") {
      const user = cachedUser();
      sessionStore.set(user ? { status: "offline", user } : { status: "signedOut" });
    }
    return false;
  }
}

/** Renews the sign-in; never fails. Callers in one page share one request. */
export function refresh(): Promise<boolean> {
  if (inFlight) return inFlight;
  const locks = getEnv().locks;
  const run = locks ? locks.request(LOCK, refreshInsideLock) : refreshInsideLock();
  inFlight = run
    .catch(() => false)
    .finally(() => {
      inFlight = null;
    });
  return inFlight;
}

export async function initSession(): Promise<void> {
  await refresh();
}

/** The access token, renewed first when it is about to expire; nothing when not signed in. */
export async function accessToken(): Promise<string | undefined> {
  let state = sessionStore.get();
  if (state.status !== "signedIn") return undefined;
  if (state.expiresAt - getEnv().now() < RENEW_MARGIN_MS) {
    await refresh();
    state = sessionStore.get();
    if (state.status !== "signedIn") return undefined;
  }
  return state.accessToken;
}

async function signIn(path: string, body: Record<string, unknown>): Promise<LoginResult> {
  const answer = unwrap(await getEnv().authClient.POST(path, { body }), isSignInAnswer);
  if ("mfa_token" in answer) return { kind: "mfa", challenge: answer };
  await acceptTokens(answer, true);
  return { kind: "signedIn" };
}

export function login(email: string, password: string): Promise<LoginResult> {
  return signIn("/v1/auth/login", { email, password, device: deviceInfo() });
}

export function loginWithGoogle(idToken: string, nonce: string, workspaceName?: string): Promise<LoginResult> {
  const body: Record<string, unknown> = { id_token: idToken, nonce, device: deviceInfo() };
  if (workspaceName) body.workspace_name = workspaceName;
  return signIn("/v1/auth/oidc/google", body);
}

export function loginWithApple(
  idToken: string,
  nonce: string,
  authorizationCode?: string,
  name?: string,
  workspaceName?: string,
): Promise<LoginResult> {
  const body: Record<string, unknown> = { id_token: idToken, nonce, device: deviceInfo() };
  if (workspaceName) body.workspace_name = workspaceName;
  if (name) body.name = name;
  if (authorizationCode) body.authorization_code = authorizationCode;
  return signIn("/v1/auth/oidc/apple", body);
}

async function accept(path: string, body: Record<string, unknown>): Promise<void> {
  const tokens = unwrap(await getEnv().authClient.POST(path, { body }), isTokenResponse);
  await acceptTokens(tokens, true);
}

export function loginSecondFactor(mfaToken: string, answer: { code: string } | { recovery_code: string }): Promise<void> {
  return accept("/v1/auth/login/2fa", { mfa_token: mfaToken, ...answer });
}

function hasAuthorizeUrl(value: unknown): value is { authorize_url: string } {
  return isRecord(value) && typeof value.authorize_url === "string" && value.authorize_url !== "";
}

export async function startSSO(email: string): Promise<string> {
  const answer = unwrap(await getEnv().authClient.POST("/v1/auth/sso/start", { body: { email } }), hasAuthorizeUrl);
  return answer.authorize_url;
}

export function finishSSO(args: { state: string; code: string } | { handoff: string }): Promise<void> {
  return accept("/v1/auth/sso/finish", { ...args, device: deviceInfo() });
}

export function finishAppHandoff(code: string, codeVerifier: string): Promise<void> {
  return accept("/v1/auth/app-handoff/finish", { code, code_verifier: codeVerifier, device: deviceInfo() });
}

/** Ends the sign-in everywhere in this origin; always completes locally, whatever the server says. */
export async function logout(): Promise<void> {
  const e = getEnv();
  const token = await accessToken();
  if (token) {
    try {
      await e.authClient.POST("/v1/auth/logout", { headers: { Authorization: `Bearer ${token}` } });
    } catch {
      // the server's session then expires on its own
    }
  }
  sessionStore.set({ status: "signedOut" });
  if (isDesktop) await e.secretDelete().catch(() => undefined);
  await clearLocalVaults();
  storageRemove(VAULT_LIST_KEY);
  post("signed-out");
}

/** Ends the sign-in in this page only, without the server (after a password reset). */
export function forgetSession(): void {
  sessionStore.set({ status: "signedOut" });
  if (isDesktop) void getEnv().secretDelete().catch(() => undefined);
  void clearLocalVaults({ keepUnsynced: true });
}

/**
 * Deletes every local copy of an account vault; each deletion counts as done on success, error or
 * block. With keepUnsynced, copies that hold unsynced edits (or that cannot be checked) stay.
 */
export async function clearLocalVaults(options: { keepUnsynced?: boolean } = {}): Promise<void> {
  const idb = getEnv().indexedDB;
  if (!idb || typeof idb.databases !== "function") return;
  let list: IDBDatabaseInfo[];
  try {
    list = await idb.databases();
  } catch {
    return;
  }
  const names = list.map((db) => db.name ?? "").filter((name) => name.startsWith(VAULT_DATABASE_PREFIX));
  let keep = new Set<string>();
  if (options.keepUnsynced) {
    try {
      keep = (await getEnv().vaultDatabasesToKeep?.(names)) ?? new Set(names);
    } catch {
      return;
    }
  }
  await Promise.all(
    names
      .filter((name) => !keep.has(name))
      .map(
        (name) =>
          new Promise<void>((done) => {
            try {
              const req = idb.deleteDatabase(name);
              req.onsuccess = () => done();
              req.onerror = () => done();
              req.onblocked = () => done();
            } catch {
              done();
            }
          }),
      ),
  );
}

/** Replaces the user of a signed-in or offline state; the cached copy is left as it is. */
export function rememberUser(user: User): void {
  const state = sessionStore.get();
  if (state.status === "signedIn" || state.status === "offline") sessionStore.set({ ...state, user });
}
