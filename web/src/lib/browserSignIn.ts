// In the desktop program, sign-in with Google, Apple or single sign-on runs in the system browser,
// which hands a one-time code back through a korvel://auth link. A PKCE pair (S256) proves the code
// was asked for by this program: the verifier stays here, the browser only ever sees its challenge.
import { finishAppHandoff } from "./session";
import { openUrl } from "../platform/shell";
import { webAppUrl } from "./config";

export const ATTEMPT_KEY = "korvel.appSignIn";
export const ATTEMPT_LIFETIME_MS = 15 * 60 * 1000;

export type SignInVia = "apple" | "google" | "sso";

interface Attempt {
  verifier: string;
  state: string;
  startedAt: number;
}

/** URL-safe Base64 without padding. */
export function base64Url(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomText(byteCount: number): string {
  return base64Url(crypto.getRandomValues(new Uint8Array(byteCount)));
}

/** The S256 challenge of a verifier: the SHA-256 digest of its UTF-8 bytes, URL-safe Base64. */
export async function pkceChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64Url(new Uint8Array(digest));
}

function readAttempt(): Attempt | undefined {
  try {
    const text = sessionStorage.getItem(ATTEMPT_KEY);
    if (!text) return undefined;
    const value = JSON.parse(text) as Partial<Attempt>;
    if (typeof value.verifier !== "string" || typeof value.state !== "string" || typeof value.startedAt !== "number") {
      return undefined;
    }
    return value as Attempt;
  } catch {
    return undefined;
  }
}

/** Starts a new attempt (replacing any earlier one) and opens the browser's sign-in page. */
export async function startBrowserSignIn(via: SignInVia, email?: string): Promise<void> {
  const attempt: Attempt = { verifier: randomText(32), state: randomText(16), startedAt: Date.now() };
  sessionStorage.setItem(ATTEMPT_KEY, JSON.stringify(attempt));
  const params = new URLSearchParams({ challenge: await pkceChallenge(attempt.verifier), state: attempt.state, via });
  if (email) params.set("email", email);
  await openUrl(`${webAppUrl()}/app-signin?${params.toString()}`);
}

/**
 * Redeems the code of a korvel://auth link. False when the link is not one this program is waiting
 * for (no attempt, another state, or too late); the waiting attempt then stays as it is.
 */
export async function finishBrowserSignIn(code: string, state: string): Promise<boolean> {
  const attempt = readAttempt();
  if (!attempt || attempt.state !== state || Date.now() - attempt.startedAt > ATTEMPT_LIFETIME_MS) return false;
  // Gone before redeeming: a code is good once, so the same link a second time is ignored.
  try {
    sessionStorage.removeItem(ATTEMPT_KEY);
  } catch {
    // blocked storage: the attempt could not have been read either
  }
  await finishAppHandoff(code, attempt.verifier);
  return true;
}
