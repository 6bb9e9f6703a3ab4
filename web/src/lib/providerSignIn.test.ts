import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hashedNonce, phoneAppSSOLink, providerAuthorizeUrl, takeAppleReturn, takeGoogleReturn } from "./providerSignIn";

const stored = (key: string, attempt: Record<string, unknown>) => sessionStorage.setItem(key, JSON.stringify(attempt));
const google = { state: "s1", nonce: "n1", next: "/vault/v1" };

beforeEach(() => sessionStorage.clear());
afterEach(() => vi.unstubAllEnvs());

describe("reading a provider's return", () => {
  it.each([
    ["a provider error is canceled", google, "#error=access_denied&state=s1", { kind: "canceled" }],
    ["no stored attempt is invalid", undefined, "#id_token=t&state=s1", { kind: "invalid" }],
    ["another state is invalid", google, "#id_token=t&state=s2", { kind: "invalid" }],
    ["no token is invalid", google, "#state=s1", { kind: "invalid" }],
    ["a token for this tab signs in", google, "#id_token=t&state=s1", { kind: "token", idToken: "t", nonce: "n1", next: "/vault/v1" }],
    ["a landing path leaving the site lands on /", { ...google, next: "//evil.example" }, "#id_token=t&state=s1",
      { kind: "token", idToken: "t", nonce: "n1", next: "/" }],
    ["a business sign-up keeps its company", { ...google, workspaceName: "Acme" }, "id_token=t&state=s1",
      { kind: "token", idToken: "t", nonce: "n1", next: "/vault/v1", workspaceName: "Acme" }],
  ])("%s, and the attempt is gone afterwards", (_name, attempt, fragment, expected) => {
    if (attempt) stored("korvel.google.attempt", attempt);
    expect(takeGoogleReturn(fragment)).toEqual(expected);
    expect(sessionStorage.getItem("korvel.google.attempt")).toBeNull();
    // A reload of the return page finds nothing to sign in with.
    expect(takeGoogleReturn(fragment).kind).not.toBe("token");
  });

  it.each([
    ["#id_token=t&state=s1&code=c1&name=Ann%20Lee", { code: "c1", name: "Ann Lee" }],
    ["#id_token=t&state=s1&name=%20%20", {}],
    ["#id_token=t&state=s1", {}],
  ])("Apple %s brings the code and a name only when given", (fragment, extra) => {
    stored("korvel.apple.attempt", google);
    expect(takeAppleReturn(fragment)).toEqual({ kind: "token", idToken: "t", nonce: "n1", next: "/vault/v1", ...extra });
  });

  it("an unreadable attempt counts as none", () => {
    sessionStorage.setItem("korvel.google.attempt", "{not json");
    expect(takeGoogleReturn("#id_token=t&state=s1")).toEqual({ kind: "invalid" });
  });
});

describe("starting", () => {
  it("does nothing without the provider's identifier", async () => {
    vi.stubEnv("VITE_KORVEL_GOOGLE_CLIENT_ID", "");
    await expect(providerAuthorizeUrl("google", "/")).resolves.toBeUndefined();
    expect(sessionStorage.length).toBe(0);
  });

  it("sends Google the hashed nonce and a fresh state, and keeps the raw nonce here", async () => {
    vi.stubEnv("VITE_KORVEL_GOOGLE_CLIENT_ID", "gid");
    const url = new URL((await providerAuthorizeUrl("google", "/w/1", "Acme"))!);
    const attempt = JSON.parse(sessionStorage.getItem("korvel.google.attempt")!);
    expect(attempt.state).toMatch(/^[0-9a-f]{32}$/);
    expect(attempt.nonce).toMatch(/^[0-9a-f]{64}$/);
    expect(attempt).toMatchObject({ next: "/w/1", workspaceName: "Acme" });
    expect(Object.fromEntries(url.searchParams)).toEqual({
      client_id: "gid", redirect_uri: `${location.origin}/auth/google`, response_type: "id_token", scope: "openid email profile",
      nonce: await hashedNonce(attempt.nonce), state: attempt.state, prompt: "select_account",
    });
  });

  it("sends Apple to answer by form post through the server", async () => {
    vi.stubEnv("VITE_KORVEL_APPLE_CLIENT_ID", "com.example.web");
    vi.stubEnv("VITE_KORVEL_API_BASE_URL", "https://api.example/");
    const url = new URL((await providerAuthorizeUrl("apple", "/"))!);
    expect(url.origin + url.pathname).toBe("https://appleid.apple.com/auth/authorize");
    expect(url.searchParams.get("redirect_uri")).toBe("https://api.example/v1/auth/oidc/apple/return");
    expect(url.searchParams.get("response_mode")).toBe("form_post");
    expect(url.searchParams.get("response_type")).toBe("code id_token");
  });

  it("hashes the nonce as lower-case hexadecimal SHA-256 of its text", async () => {
    await expect(hashedNonce("abc")).resolves.toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });
});

describe("phone app single sign-on", () => {
  it("links back to the app with the parameters in a fixed order", () => {
    expect(phoneAppSSOLink({ state: "app.xyz", code: "c 1" })).toBe("korvel://sso-callback?code=c+1&state=app.xyz");
    expect(phoneAppSSOLink({ handoff: "app.h", error: "denied" })).toBe("korvel://sso-callback?handoff=app.h&error=denied");
    expect(phoneAppSSOLink({ state: "web.xyz", code: "c" })).toBeUndefined();
  });
});
