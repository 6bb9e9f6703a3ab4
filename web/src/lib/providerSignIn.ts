// Sign-in with Google and Apple in the web build: the page leaves for the provider with a fresh state
// and the hash of a fresh nonce, and the provider's answer comes back in the address fragment of a
// return page. The attempt lives in this tab's session storage until that page reads it, once.
import { isMac } from "../platform/platform";
import { apiBaseUrl } from "./config";
import { safeRedirect } from "./redirect";

export type Provider = "google" | "apple";

export interface Attempt {
  state: string;
  nonce: string;
  next: string;
  workspaceName?: string;
}

export type ProviderReturn =
  | { kind: "token"; idToken: string; nonce: string; next: string; workspaceName?: string; code?: string; name?: string }
  | { kind: "canceled" }
  | { kind: "invalid" };

const ATTEMPT_KEYS: Record<Provider, string> = { google: "korvel.google.attempt", apple: "korvel.apple.attempt" };
export const SSO_REDIRECT_KEY = "korvel.sso.redirect";

const GOOGLE_AUTHORIZE = "https://accounts.google.com/o/oauth2/v2/auth";
const APPLE_AUTHORIZE = "https://appleid.apple.com/auth/authorize";

export const googleClientId = (): string | undefined => import.meta.env.VITE_KORVEL_GOOGLE_CLIENT_ID || undefined;
export const appleClientId = (): string | undefined => import.meta.env.VITE_KORVEL_APPLE_CLIENT_ID || undefined;

let onMac: boolean | undefined;
/** Apple is offered on a Mac only, decided once per page load. */
export function appleOffered(): boolean {
  onMac ??= isMac();
  return appleClientId() !== undefined && onMac;
}

export function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

const randomHex = (count: number) => hex(crypto.getRandomValues(new Uint8Array(count)));
export const newState = (): string => randomHex(16);
export const newNonce = (): string => randomHex(32);

/** What the provider receives: the lower-case hexadecimal SHA-256 of the raw nonce's text. */
export async function hashedNonce(nonce: string): Promise<string> {
  return hex(new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(nonce))));
}

/** A landing path inside the interface, else "/". */
export function safeNext(path: string | undefined): string {
  return safeRedirect(path);
}

/** Reads the stored attempt and removes it in one step; nothing when there is none or it is unreadable. */
export function takeAttempt(key: string): Attempt | undefined {
  let text: string | null = null;
  try {
    text = sessionStorage.getItem(key);
    sessionStorage.removeItem(key);
  } catch {
    return undefined;
  }
  if (!text) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return undefined;
    const a = value as Record<string, unknown>;
    if (typeof a.state !== "string" || typeof a.nonce !== "string" || typeof a.next !== "string") return undefined;
    return { state: a.state, nonce: a.nonce, next: a.next, workspaceName: typeof a.workspaceName === "string" ? a.workspaceName : undefined };
  } catch {
    return undefined;
  }
}

/** Stores a new attempt and gives the provider's authorization address; nothing when the provider is not set up. */
export async function providerAuthorizeUrl(provider: Provider, next: string, workspaceName?: string): Promise<string | undefined> {
  const clientId = provider === "google" ? googleClientId() : appleClientId();
  if (!clientId) return undefined;
  const attempt: Attempt = { state: newState(), nonce: newNonce(), next };
  if (workspaceName) attempt.workspaceName = workspaceName;
  sessionStorage.setItem(ATTEMPT_KEYS[provider], JSON.stringify(attempt));
  const params: Record<string, string> =
    provider === "google"
      ? {
          client_id: clientId,
          redirect_uri: `${window.location.origin}/auth/google`,
          response_type: "id_token",
          scope: "openid email profile",
          nonce: await hashedNonce(attempt.nonce),
          state: attempt.state,
          prompt: "select_account",
        }
      : {
          client_id: clientId,
          // Apple posts its answer as a form, which a page cannot read: the server takes it and sends
          // the browser on to /auth/apple with the answer in the fragment.
          redirect_uri: `${apiBaseUrl().replace(/\/+$/, "")}/v1/auth/oidc/apple/return`,
          response_type: "code id_token",
          response_mode: "form_post",
          scope: "name email",
          nonce: await hashedNonce(attempt.nonce),
          state: attempt.state,
        };
  return `${provider === "google" ? GOOGLE_AUTHORIZE : APPLE_AUTHORIZE}?${new URLSearchParams(params)}`;
}

async function start(provider: Provider, next: string, workspaceName?: string): Promise<void> {
  const url = await providerAuthorizeUrl(provider, next, workspaceName);
  if (url) window.location.assign(url);
}

export const startGoogleSignIn = (next: string, workspaceName?: string) => start("google", next, workspaceName);
export const startAppleSignIn = (next: string, workspaceName?: string) => start("apple", next, workspaceName);

/** Reads a provider's answer from the address fragment, once: the attempt is gone afterwards. */
export function takeReturn(provider: Provider, fragment: string): ProviderReturn {
  const attempt = takeAttempt(ATTEMPT_KEYS[provider]);
  const params = new URLSearchParams(fragment.startsWith("#") ? fragment.slice(1) : fragment);
  if (params.has("error")) return { kind: "canceled" };
  const idToken = params.get("id_token");
  if (!attempt || !idToken || params.get("state") !== attempt.state) return { kind: "invalid" };
  const result: ProviderReturn = { kind: "token", idToken, nonce: attempt.nonce, next: safeNext(attempt.next) };
  if (attempt.workspaceName) result.workspaceName = attempt.workspaceName;
  if (provider === "apple") {
    const code = params.get("code");
    const name = params.get("name")?.trim();
    if (code) result.code = code;
    if (name) result.name = name;
  }
  return result;
}

export const takeGoogleReturn = (fragment: string) => takeReturn("google", fragment);
export const takeAppleReturn = (fragment: string) => takeReturn("apple", fragment);

/** The korvel://sso-callback link for a sign-on started in the phone app, or nothing. */
export function phoneAppSSOLink(params: Partial<Record<"code" | "state" | "handoff" | "error" | "error_description", string>>): string | undefined {
  if (!params.state?.startsWith("app.") && !params.handoff?.startsWith("app.")) return undefined;
  const query = new URLSearchParams();
  for (const key of ["code", "state", "handoff", "error", "error_description"] as const) {
    const value = params[key];
    if (value) query.set(key, value);
  }
  return `korvel://sso-callback?${query}`;
}
