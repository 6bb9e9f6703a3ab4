// Connecting an MCP client (OAuth consent) and accepting a workspace invitation, in the web build
// against the test server.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { ADA, VAULT_A, VAULT_TEAM, baseState, openPage, requests, screenshotPath, signIn, accountRun } from "./accountPages";

const APP_WEB = "https://claude.example/oauth/callback";
const APP_SCHEME = "cursor://anysphere.cursor-mcp/oauth/callback";

function state(): Record<string, unknown> {
  return {
    ...baseState(),
    oauth_clients: [{ client_id: "claude", name: "Claude", redirect_uris: [APP_WEB, APP_SCHEME] }],
    invitations: [
      { token: "inv-open", workspace_id: "w1", role: "member" },
      { token: "inv-for-bob", workspace_id: "w1", role: "admin", email: "bob@example.com" },
    ],
    workspaces: [{ id: "w1", name: "Acme", members: [] }],
  };
}


const run = accountRun(state);

const authorize = (extra: Record<string, string> = {}, redirect = APP_WEB) =>
  "/oauth/authorize?" +
  new URLSearchParams({
    client_id: "claude", redirect_uri: redirect, response_type: "code", scope: "vaults:read vaults:write kb:query",
    state: "st-1", code_challenge: "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", code_challenge_method: "S256", ...extra,
  });

const decisions = (): { approve: boolean; scopes: string[]; vault_ids: string[] }[] => run.stack.api.server.areas.oauth.decisions;

/** Where the browser was sent: the app's address is answered here instead of leaving the test. */
async function catchApp(): Promise<string[]> {
  const seen: string[] = [];
  await run.context.route("https://claude.example/**", async (route) => {
    seen.push(route.request().url());
    await route.fulfill({ contentType: "text/html", body: "<p>back in the app</p>" });
  });
  return seen;
}

async function signedInAt(path: string): Promise<{ page: Page; errors: string[] }> {
  const opened = await openPage(run.context, run.stack.web.url + path);
  await opened.page.waitForURL((u) => u.pathname === "/login");
  await opened.page.getByLabel("Email").fill(ADA.email);
  await opened.page.getByLabel("Password").fill(ADA.password);
  await opened.page.getByRole("button", { name: "Sign in" }).click();
  return opened;
}

describe("connect an app", () => {
  it("signs in first, then allows the chosen scopes in the chosen vaults and goes back to the app", async () => {
    const seen = await catchApp();
    const { page, errors } = await signedInAt(authorize());
    await page.getByRole("heading", { name: "Allow Claude?" }).waitFor();
    await expect.poll(() => page.getByText("wants to use your Korvel notes. It will send you back to", { exact: false }).textContent()).toContain("claude.example");
    for (const scope of ["Read your notes", "Create, edit, move, and delete notes", "Search your knowledge base"]) {
      await expect.poll(() => page.getByRole("checkbox", { name: scope }).getAttribute("aria-checked")).toBe("true");
    }
    await page.screenshot({ path: screenshotPath("consent-web") });
    await page.getByRole("checkbox", { name: "Create, edit, move, and delete notes" }).click();
    await page.getByRole("radio", { name: "Only these vaults" }).check();
    const allow = page.getByRole("button", { name: "Allow" });
    await expect.poll(() => allow.isDisabled()).toBe(true);
    await page.getByRole("group", { name: "Vaults the app may use" }).getByRole("checkbox", { name: "Research notes" }).click();
    await page.screenshot({ path: screenshotPath("consent-web-some-vaults") });
    await allow.click();
    await page.getByText("back in the app").waitFor();
    expect(decisions()).toEqual([
      expect.objectContaining({ approve: true, scopes: ["vaults:read", "kb:query"], vault_ids: [VAULT_A] }),
    ]);
    expect(seen[0]).toMatch(/^https:\/\/claude\.example\/oauth\/callback\?code=kv_oc_[^&]+&state=st-1$/);
    expect(errors).toEqual([]);
  });

  it("disables Allow with no scope but still denies, sending the choices shown", async () => {
    const seen = await catchApp();
    const { page } = await signedInAt(authorize({ scope: "vaults:read" }));
    await page.getByRole("heading", { name: "Allow Claude?" }).waitFor();
    await page.getByRole("radio", { name: "Only these vaults" }).check();
    await page.getByRole("checkbox", { name: "Team handbook" }).click();
    await page.getByRole("radio", { name: "All your vaults" }).check();
    await page.getByRole("checkbox", { name: "Read your notes" }).click();
    await expect.poll(() => page.getByRole("button", { name: "Allow" }).isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Deny" }).click();
    await page.getByText("back in the app").waitFor();
    expect(decisions()).toEqual([expect.objectContaining({ approve: false, scopes: [], vault_ids: [] })]);
    expect(seen[0]).toBe(`${APP_WEB}?error=access_denied&state=st-1`);
  });

  it("sends an empty vault list for all vaults, even after vaults were ticked", async () => {
    await catchApp();
    const { page } = await signedInAt(authorize());
    await page.getByRole("radio", { name: "Only these vaults" }).check();
    await page.getByRole("checkbox", { name: "Team handbook" }).click();
    await page.getByRole("radio", { name: "All your vaults" }).check();
    await page.getByRole("button", { name: "Allow" }).click();
    await page.getByText("back in the app").waitFor();
    expect(decisions()[0]).toMatchObject({ approve: true, vault_ids: [] });
    expect(VAULT_TEAM).toBeTruthy();
  });

  it("goes back to the app at once for a request the app can be told is wrong", async () => {
    const seen = await catchApp();
    const { page } = await signedInAt(authorize({ code_challenge: "" }));
    await page.getByText("back in the app").waitFor();
    expect(seen[0]).toMatch(/^https:\/\/claude\.example\/oauth\/callback\?error=invalid_request/);
    expect(decisions()).toEqual([]);
  });

  it.each([
    ["without a client", { client_id: "" }, "This app is not registered with Korvel."],
    ["with an unregistered return address", { redirect_uri: "https://evil.example/cb" }, "This app asked to return to an address it did not register."],
  ])("cannot connect a request %s, and says why", async (_name, extra, text) => {
    const { page } = await signedInAt(authorize(extra));
    await page.getByRole("heading", { name: "Can't connect this app" }).waitFor();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(text);
    await page.getByText("Go back to the app and try connecting again.").waitFor();
    const asked = requests(run.stack, "GET", "/v1/oauth/consent");
    expect(new URLSearchParams(asked[0]!.query).get("client_id")).toBe("client_id" in extra ? extra.client_id : "claude");
    await page.screenshot({ path: screenshotPath(`consent-web-refused-${"client_id" in extra ? "client" : "redirect"}`) });
  });

  it.each([
    ["a script address", "javascript:document.title='pwned'"],
    ["a data document", "data:text/html,<title>pwned</title>"],
    ["another app's scheme", "evil://steal?code=x"],
  ])("never follows %s, whatever the server answers", async (_name, target) => {
    const { page } = await signedInAt(authorize({}, APP_SCHEME));
    await page.getByRole("heading", { name: "Allow Claude?" }).waitFor();
    run.stack.api.server.faults.push({ method: "POST", path: "/v1/oauth/consent", status: 200, body: { redirect_to: target } });
    await page.getByRole("button", { name: "Allow" }).click();
    await page.getByRole("heading", { name: "Can't connect this app" }).waitFor();
    await expect.poll(() => page.title()).toBe("Can't connect this app · Korvel");
    expect(new URL(page.url()).origin).toBe(run.stack.web.url);
  });

  it("keeps the buttons for another try when the decision fails", async () => {
    const { page } = await signedInAt(authorize());
    await page.getByRole("heading", { name: "Allow Claude?" }).waitFor();
    run.stack.api.server.faults.push({
      method: "POST", path: "/v1/oauth/consent", status: 503,
      body: { type: "about:blank", title: "Service Unavailable", status: 503, detail: "Consent is not available right now." },
    });
    await page.getByRole("button", { name: "Allow" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Consent is not available right now.");
    await expect.poll(() => page.getByRole("button", { name: "Allow" }).isEnabled()).toBe(true);
  });
});

describe("invitation", () => {
  it("signed out: previews, signs in and comes back to accept; the token leaves the address", async () => {
    const { page, errors } = await openPage(run.context, run.stack.web.url + "/invite?token=inv-open");
    await page.getByRole("heading", { name: "Join Acme" }).waitFor();
    await expect.poll(() => page.getByText("You are invited to the workspace", { exact: false }).textContent()).toBe(
      "You are invited to the workspace Acme as a member.",
    );
    await page.waitForURL((u) => u.search === "");
    await page.screenshot({ path: screenshotPath("invite-web-signed-out") });
    await page.getByRole("link", { name: "Sign in" }).click();
    await page.waitForURL((u) => u.pathname === "/login");
    expect(new URL(page.url()).searchParams.get("redirect")).toBe("/invite?token=inv-open");
    await page.getByLabel("Email").fill(ADA.email);
    await page.getByLabel("Password").fill(ADA.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("button", { name: "Accept invitation" }).click();
    await page.waitForURL((u) => u.pathname === "/w/w1");
    expect(requests(run.stack, "POST", "/v1/invitations/accept").map((r) => JSON.parse(r.body))).toEqual([{ token: "inv-open" }]);
    expect(errors).toEqual([]);
  });

  it("shows the same invitation after a reload, with the token out of the address", async () => {
    const { page, errors } = await openPage(run.context, run.stack.web.url + "/invite?token=inv-open");
    await page.getByRole("heading", { name: "Join Acme" }).waitFor();
    await page.waitForURL((u) => u.search === "");
    await page.reload();
    await page.getByRole("heading", { name: "Join Acme" }).waitFor();
    expect(requests(run.stack, "POST", "/v1/invitations/preview").map((r) => JSON.parse(r.body))).toEqual([
      { token: "inv-open" },
      { token: "inv-open" },
    ]);
    await expect.poll(() => page.getByRole("link", { name: "Sign in" }).getAttribute("href")).toBe(
      "/login?redirect=%2Finvite%3Ftoken%3Dinv-open",
    );
    expect(errors).toEqual([]);
  });

  it("names the invited address, and shows the server's refusal above the sentence", async () => {
    const { page } = await openPage(run.context, run.stack.web.url + "/login");
    await signIn(page, run.stack, ADA);
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
    await page.goto(run.stack.web.url + "/invite?token=inv-for-bob");
    await expect.poll(() => page.getByText("You are invited to the workspace", { exact: false }).textContent()).toBe(
      "You are invited to the workspace Acme as a admin (for bob@example.com).",
    );
    await page.getByRole("button", { name: "Accept invitation" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(
      "This invitation was sent to bob@example.com. Sign in with that address to accept it.",
    );
    await page.screenshot({ path: screenshotPath("invite-web-refused") });
  });

  it("says a used link is invalid", async () => {
    (run.stack.api.server.areas.workspaces.invitations as { used?: boolean }[])[0]!.used = true;
    const { page } = await openPage(run.context, run.stack.web.url + "/invite?token=inv-open");
    await page.getByRole("heading", { name: "Invitation" }).waitFor();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("This link is invalid or has expired.");
  });
});
