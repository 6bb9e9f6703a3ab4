// Sign-in with Google, Apple and single sign-on, and the browser side of the desktop hand-off, in a
// web build that has provider identifiers, against the test server. The providers' own pages are
// stood in for by the test: it answers their addresses with what the provider would send back.
import { describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { join } from "node:path";
import type { Page, Route } from "playwright-core";
import { serveDir, startTestServer, WEB_ROOT } from "./harness";
import { ADA, BOB, baseState, newContext, openPage, pathOf, requests, screenshotPath, signIn, accountRun } from "./accountPages";

const SUFFIX = (process.env.KORVEL_DIST_SUFFIX ?? "") + "-providers";
const GOOGLE_ID = "test-google-client";
const APPLE_ID = "app.korvel.test.web";

const run = accountRun(baseState, async () => {
  // A build of its own: provider buttons are offered only when the build names the providers.
  execFileSync("npx", ["vite", "build", "--mode", "web", "--logLevel", "error"], {
    cwd: WEB_ROOT,
    env: { ...process.env, KORVEL_DIST_SUFFIX: SUFFIX, VITE_KORVEL_GOOGLE_CLIENT_ID: GOOGLE_ID, VITE_KORVEL_APPLE_CLIENT_ID: APPLE_ID },
    stdio: "inherit",
  });
  const api = await startTestServer(baseState());
  const web = await serveDir(join(WEB_ROOT, "dist" + SUFFIX), { proxy: api.url });
  return { api, web, close: async () => { await web.close(); await api.close(); } };
});

const sha256hex = (text: string) => createHash("sha256").update(text).digest("hex");
const idToken = (provider: "google" | "apple", email: string, nonce: string, name?: string): string =>
  run.stack.api.server.areas.auth.mintIdToken({ provider, email, nonce, name });
const bodiesOf = (path: string) => requests(run.stack, "POST", path).map((r) => JSON.parse(r.body));

/** Google's sign-in page: sends the browser back with an ID token for the given account (or an error). */
async function googleSignsIn(email: string | null, change: (params: URLSearchParams) => void = () => undefined) {
  await run.context.route("https://accounts.google.com/**", async (route: Route) => {
    const asked = new URL(route.request().url()).searchParams;
    const back = new URLSearchParams();
    if (email === null) back.set("error", "access_denied");
    else back.set("id_token", idToken("google", email, asked.get("nonce")!, "Gina Example"));
    back.set("state", asked.get("state")!);
    change(back);
    const target = `${asked.get("redirect_uri")}#${back}`;
    await route.fulfill({ contentType: "text/html", body: `<script>location.replace(${JSON.stringify(target)})</script>` });
  });
}

/** Apple's sign-in page: posts its answer as a form to the address it was given, as Apple does. */
async function appleSignsIn(email: string, user?: { firstName: string; lastName: string }) {
  await run.context.route("https://appleid.apple.com/**", async (route: Route) => {
    const asked = new URL(route.request().url()).searchParams;
    const fields: Record<string, string> = {
      id_token: idToken("apple", email, asked.get("nonce")!), code: "apple-auth-code", state: asked.get("state")!,
    };
    if (user) fields.user = JSON.stringify({ name: user });
    const inputs = Object.entries(fields).map(([k, v]) => `<input type="hidden" name="${k}" value='${v.replace(/'/g, "&#39;")}'>`).join("");
    await route.fulfill({
      contentType: "text/html",
      body: `<form method="post" action="${asked.get("redirect_uri")}">${inputs}</form><script>document.forms[0].submit()</script>`,
    });
  });
}

async function onMac(): Promise<void> {
  await run.context.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, "userAgentData", { get: () => ({ platform: "macOS" }) });
  });
}

describe("Google", () => {
  it("signs a new person in with the raw nonce whose hash Google saw, and a reload of the return page signs nobody in", async () => {
    const { page, errors } = await openPage(run.context, run.stack.web.url + "/login?redirect=%2Fsettings%2Fprofile");
    await googleSignsIn("gina@example.com");
    await page.getByRole("button", { name: "Continue with Google" }).waitFor();
    await expect.poll(() => page.getByRole("button", { name: "Continue with Apple" }).count()).toBe(0);
    await page.screenshot({ path: screenshotPath("signin-web-providers") });
    const asked = page.waitForRequest((r) => r.url().startsWith("https://accounts.google.com/"));
    await page.getByRole("button", { name: "Continue with Google" }).click();
    const google = new URL((await asked).url()).searchParams;
    expect([google.get("client_id"), google.get("response_type"), google.get("scope"), google.get("prompt")]).toEqual([
      GOOGLE_ID, "id_token", "openid email profile", "select_account",
    ]);
    await page.waitForURL((u) => u.pathname === "/settings/profile");
    const [body] = bodiesOf("/v1/auth/oidc/google");
    expect(sha256hex(body.nonce)).toBe(google.get("nonce"));
    expect(body).not.toHaveProperty("workspace_name");

    await page.goto(run.stack.web.url + "/auth/google#id_token=again&state=x");
    await page.getByText("This Google sign-in has expired or was started in another browser. Try again.").waitFor();
    expect(new URL(page.url()).hash).toBe("");
    expect(requests(run.stack, "POST", "/v1/auth/oidc/google")).toHaveLength(1);
    expect(errors).toEqual([]);
  });

  it("refuses a return for another tab's attempt, and a canceled one, with the way back", async () => {
    await googleSignsIn("gina@example.com", (back) => back.set("state", "f".repeat(32)));
    const { page } = await openPage(run.context, run.stack.web.url + "/login");
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await page.getByText("This Google sign-in has expired", { exact: false }).waitFor();
    expect(await page.evaluate(() => sessionStorage.getItem("korvel.google.attempt"))).toBeNull();
    expect(requests(run.stack, "POST", "/v1/auth/oidc/google")).toHaveLength(0);
    await page.screenshot({ path: screenshotPath("google-invalid") });

    await run.context.unroute("https://accounts.google.com/**");
    await googleSignsIn(null);
    await page.goto(run.stack.web.url + "/login");
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await page.getByText("Signing in with Google was canceled.").waitFor();
    await expect.poll(() => page.getByRole("link", { name: "Back to sign in" }).getAttribute("href")).toBe("/login");
  });

  it("asks for the second factor of an account that has one", async () => {
    await googleSignsIn(BOB.email);
    const { page } = await openPage(run.context, run.stack.web.url + "/login");
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await page.getByRole("heading", { name: "Two-step verification" }).waitFor();
    expect(new URL(page.url()).hash).toBe("");
    await page.getByLabel("Authentication code").first().pressSequentially(BOB.mfa_code);
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
  });

  it("gives a business sign-up's new account its company workspace", async () => {
    await googleSignsIn("founder@example.com");
    const { page } = await openPage(run.context, run.stack.web.url + "/signup?plan=business");
    const google = page.getByRole("button", { name: "Continue with Google" });
    await expect.poll(() => google.isDisabled()).toBe(true);
    await expect.poll(() => page.getByRole("link", { name: "Continue with SSO" }).count()).toBe(0);
    await page.getByLabel("Company name").fill("  Founders Inc ");
    await google.click();
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
    expect(bodiesOf("/v1/auth/oidc/google")[0].workspace_name).toBe("Founders Inc");
    await page.getByRole("list", { name: "Your workspaces" }).getByText("Founders Inc").waitFor();
  });
});

describe("Apple", () => {
  it("is offered on a Mac and signs in through the server's form return, with the name the first time", async () => {
    await onMac();
    await appleSignsIn("ann@example.com", { firstName: "Ann", lastName: "Lee" });
    const { page, errors } = await openPage(run.context, run.stack.web.url + "/login");
    await page.getByRole("button", { name: "Continue with Apple" }).waitFor();
    await page.screenshot({ path: screenshotPath("signin-web-mac") });
    await page.getByRole("button", { name: "Continue with Apple" }).click();
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
    const [body] = bodiesOf("/v1/auth/oidc/apple");
    expect(body).toMatchObject({ name: "Ann Lee", authorization_code: "apple-auth-code" });
    expect(new URL(page.url()).hash).toBe("");
    expect(errors).toEqual([]);
  });
});

describe("single sign-on", () => {
  it("runs from the sign-in page's link through the identity provider and lands where it was asked", async () => {
    const { page, errors } = await openPage(run.context, run.stack.web.url + "/login?redirect=%2Fsettings%2Fsecurity");
    await page.getByLabel("Email").fill(" carl@saml.test ");
    await page.getByRole("link", { name: "Continue with SSO" }).click();
    await page.waitForURL((u) => u.pathname === "/sso");
    const field = page.getByLabel("Work email");
    await expect.poll(() => field.inputValue()).toBe("carl@saml.test");
    expect(new URL(page.url()).searchParams.get("redirect")).toBe("/settings/security");
    await page.screenshot({ path: screenshotPath("sso-web") });
    await page.getByRole("button", { name: "Continue" }).click();
    await page.waitForURL((u) => u.pathname === "/settings/security");
    expect(bodiesOf("/v1/auth/sso/finish")[0]).toMatchObject({ handoff: expect.stringMatching(/^ho_/) });
    expect(await page.evaluate(() => sessionStorage.getItem("korvel.sso.redirect"))).toBeNull();
    expect(errors).toEqual([]);
  });

  it("carries the redirect of /sso through the sign-on with code and state", async () => {
    const { page } = await openPage(run.context, run.stack.web.url + "/sso?redirect=%2Fw%2Fw1");
    await expect.poll(() => page.getByRole("button", { name: "Continue" }).isDisabled()).toBe(true);
    await page.getByLabel("Work email").fill("dee@acme.test");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.waitForURL((u) => u.pathname === "/w/w1");
    expect(Object.keys(bodiesOf("/v1/auth/sso/finish")[0]).sort()).toEqual(["code", "device", "state"]);
  });

  it.each([
    ["an unknown domain", "x@nowhere.test", "Single sign-on is not set up for this email domain."],
  ])("shows the server's refusal for %s", async (_name, email, text) => {
    const { page } = await openPage(run.context, run.stack.web.url + "/sso");
    await page.getByLabel("Work email").fill(email);
    await page.getByRole("button", { name: "Continue" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(text);
  });

  it("says why the identity provider refused, and that a bare return is incomplete", async () => {
    const { page } = await openPage(run.context, run.stack.web.url + "/sso");
    await page.getByLabel("Work email").fill("dee@acme.test");
    await run.context.route("**/v1/test-idp/authorize?*", (route) => route.continue({ url: route.request().url() + "&deny=1" }));
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("The identity provider did not sign you in: The user is not assigned to this application.").waitFor();
    await expect.poll(() => page.getByRole("link", { name: "Try again" }).getAttribute("href")).toBe("/sso");
    await page.screenshot({ path: screenshotPath("sso-callback-refused") });
    await page.goto(run.stack.web.url + "/sso/callback?code=only");
    await page.getByText("This sign-in link is incomplete.").waitFor();
    expect(requests(run.stack, "POST", "/v1/auth/sso/finish")).toHaveLength(0);
  });

  it("hands a sign-on started in the phone app back to it without calling the server", async () => {
    const { page } = await openPage(run.context, run.stack.web.url + "/sso/callback?state=app.xyz&code=c1");
    await page.getByText("Back to the Korvel app to finish signing in…").waitFor();
    await expect.poll(() => page.getByRole("link", { name: "Open Korvel" }).getAttribute("href")).toBe("korvel://sso-callback?code=c1&state=app.xyz");
    expect(requests(run.stack, "POST", "/v1/auth/sso/finish")).toHaveLength(0);
  });
});

describe("app sign-in hand-off", () => {
  const verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const challenge = createHash("sha256").update(verifier).digest("base64url");
  const state = "desktopState_0123";

  async function confirmScreen(page: Page): Promise<void> {
    await page.getByText(`Continue in the Korvel app as ${ADA.email}?`).waitFor();
  }

  it("signs in the way the program asked, then hands over a code only the program's verifier redeems", async () => {
    const { page, errors } = await openPage(run.context, run.stack.web.url + `/app-signin?challenge=${challenge}&state=${state}&via=password`);
    await page.waitForURL((u) => u.pathname === "/login");
    expect(new URL(page.url()).searchParams.get("redirect")).toBe(`/app-signin?challenge=${challenge}&state=${state}&via=password`);
    await page.getByLabel("Email").fill(ADA.email);
    await page.getByLabel("Password").fill(ADA.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await confirmScreen(page);
    await expect.poll(() => page.title()).toBe("Sign in to the Korvel app · Korvel");
    await page.screenshot({ path: screenshotPath("app-signin-confirm") });
    await page.getByRole("button", { name: "Open Korvel" }).click();
    await page.getByRole("heading", { name: "You're signed in" }).waitFor();
    await page.screenshot({ path: screenshotPath("app-signin-done") });
    expect(bodiesOf("/v1/auth/app-handoff")).toEqual([{ code_challenge: challenge }]);
    const link = new URL((await page.getByRole("link", { name: "Open Korvel again" }).getAttribute("href"))!);
    expect(link.protocol + link.host).toBe("korvel:auth");
    expect([...link.searchParams.keys()]).toEqual(["code", "state"]);
    expect(link.searchParams.get("state")).toBe(state);

    // The program redeems the code with its verifier; the page never had it.
    const finish = (codeVerifier: string) =>
      fetch(run.stack.api.url + "/v1/auth/app-handoff/finish", {
        method: "POST", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ code: link.searchParams.get("code"), code_verifier: codeVerifier, device: { platform: "web" } }),
      });
    expect((await finish(verifier)).status).toBe(200);
    expect((await finish(verifier)).status).toBe(400);
    expect(JSON.stringify(requests(run.stack, "POST", "/v1/auth/app-handoff"))).not.toContain(verifier);
    expect(errors).toEqual([]);
  });

  it("goes to Google for via=google, and to single sign-on with the e-mail for via=sso", async () => {
    await googleSignsIn("gina@example.com");
    const { page } = await openPage(run.context, run.stack.web.url + `/app-signin?challenge=${challenge}&state=${state}&via=google`);
    await page.getByText("Continue in the Korvel app as gina@example.com?").waitFor();
    await page.getByRole("button", { name: "Use another account" }).click();
    await page.waitForURL((u) => u.pathname === "/accounts.google.com" || u.pathname === "/app-signin");
    await page.getByText("Continue in the Korvel app as gina@example.com?").waitFor();
    expect(requests(run.stack, "POST", "/v1/auth/logout")).toHaveLength(1);

    const sso = await openPage(await newContext(run.browser), run.stack.web.url + `/app-signin?challenge=${challenge}&state=${state}&via=sso&email=dee%40acme.test`);
    await sso.page.waitForURL((u) => u.pathname === "/sso");
    expect(new URL(sso.page.url()).searchParams.get("email")).toBe("dee@acme.test");
    await sso.page.getByRole("button", { name: "Continue" }).click();
    await sso.page.getByText("Continue in the Korvel app as dee@acme.test?").waitFor();
    await sso.page.context().close();
  });

  it.each([
    ["a 42-character challenge", `challenge=${challenge.slice(1)}&state=${state}`],
    ["a 9-character state", `challenge=${challenge}&state=abcdefghi`],
    ["no state", `challenge=${challenge}`],
  ])("refuses %s even when signed in", async (_name, query) => {
    const { page } = await openPage(run.context, run.stack.web.url + "/login");
    await signIn(page, run.stack, ADA);
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
    await page.goto(run.stack.web.url + `/app-signin?${query}`);
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("This sign-in link is not complete. Start again from the Korvel app.");
    expect(pathOf(page)).toBe(`/app-signin?${query}`);
    expect(requests(run.stack, "POST", "/v1/auth/app-handoff")).toHaveLength(0);
  });
});
