// The security sections of a team workspace's settings in the web build against the test server:
// e-mail domains, single sign-on, SCIM provisioning, the security policy and the audit log with its
// exports and stream; and that members and guests never get them.
import { readFile } from "node:fs/promises";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { accountRun, requests } from "./accountPages";
import { pageHeading, scriptErrors, shoot } from "./settingsPages";
import { menu, openWorkspace, refuse, WS, workspaceState } from "./workspaceSettingsPages";

const run = accountRun(workspaceState);
const server = () => run.stack.api.server;
const security = () => server().areas.workspaceSecurity;
const stored = (page: Page) => page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));

describe("who gets the security sections", () => {
  it.each(["member", "guest"] as const)("a %s asking for any of them gets General, and the menu has none", async (who) => {
    const { page } = await openWorkspace(run, who, `${WS}/domains`);
    for (const section of ["domains", "sso", "scim", "policy", "audit", "invitations"]) {
      await page.goto(`${run.stack.web.url}/w/${WS}/${section}`);
      await expect.poll(() => pageHeading(page).textContent()).toBe("General");
    }
    await expect.poll(() => menu(page).getByRole("heading", { name: "Security" }).count()).toBe(0);
    // Nothing of those sections was even asked for.
    for (const path of ["domains", "sso", "scim", "policy", "audit", "invitations"]) {
      expect(requests(run.stack, "GET", `/v1/workspaces/${WS}/${path}`)).toEqual([]);
    }
  });
});

describe("Email domains", () => {
  it("adds a domain, shows its TXT record, and verifies it once the record is published", async () => {
    const { page, errors } = await openWorkspace(run, "admin", `${WS}/domains`);
    await page.getByText("Prove your company owns its email domain, for single sign-on.", { exact: false }).waitFor();
    const field = page.getByRole("textbox", { name: "Domain" });
    await expect.poll(() => field.getAttribute("placeholder")).toBe("example.com");
    const add = page.getByRole("button", { name: "Add domain" });
    await field.fill("acme");
    await expect.poll(() => add.isDisabled()).toBe(true);
    await field.fill("acme.test");
    await add.click();
    await expect.poll(() => field.inputValue()).toBe("");
    const list = page.getByRole("list", { name: "Domains" });
    const row = list.getByRole("listitem").filter({ hasText: "acme.test" });
    const record = security().domains[0].txt_record as string;
    await row.getByText("Add this TXT record to acme.test:").waitFor();
    await row.getByText(record).waitFor();

    await row.getByRole("button", { name: "Verify" }).click();
    await page.getByRole("alert").getByText("The TXT record was not found on acme.test.", { exact: false }).waitFor();
    await shoot(page, "workspace-domains", 800);
    server().state.dns_txt = { "acme.test": [record] };
    await row.getByRole("button", { name: "Verify" }).click();
    await row.getByText("Verified").waitFor();
    await expect.poll(() => row.getByRole("button", { name: "Verify" }).count()).toBe(0);
    await expect.poll(() => row.getByText(record).count()).toBe(0);
    expect(scriptErrors(errors)).toEqual([]);
  });
});

describe("Single sign-on", () => {
  it("connects an OpenID provider over https only, keeps the secret out of sight, and saves again without it", async () => {
    const { page, errors } = await openWorkspace(run, "admin", `${WS}/sso`);
    const form = page.getByRole("form", { name: "Single sign-on" });
    await expect.poll(() => form.getByRole("combobox", { name: "Protocol" }).inputValue()).toBe("oidc");
    await page.getByText("Redirect URI to register with the provider:").waitFor();
    await page.getByText(`${run.stack.web.url}/sso/callback`).waitFor();
    const enforce = form.getByRole("switch", { name: "Require SSO for everyone at the verified domains (the owner can still use a password)" });
    await expect.poll(() => enforce.isDisabled()).toBe(true);
    await form.getByText("Sign in with SSO once to check the setup before requiring it.").waitFor();
    const connect = form.getByRole("button", { name: "Connect" });
    await expect.poll(() => connect.isDisabled()).toBe(true);

    const issuer = form.getByRole("textbox", { name: "Issuer URL" });
    await issuer.fill("http://idp.acme.test");
    await form.getByRole("textbox", { name: "Client ID" }).fill("korvel-app");
    await form.getByLabel("Client secret").fill("s3cret-value");
    await form.getByText("Enter an address that begins with https://.").waitFor();
    await expect.poll(() => connect.isDisabled()).toBe(true);
    await issuer.fill("https://idp.acme.test");
    refuse(run, "PUT", `/v1/workspaces/${WS}/sso`, 502, "The provider could not be reached.");
    await connect.click();
    await page.getByRole("alert").getByText("The provider could not be reached.").waitFor();
    await expect.poll(() => form.getByLabel("Client secret").inputValue()).toBe("s3cret-value");
    await connect.click();
    await form.getByRole("status").getByText("Saved").waitFor();
    const saved = security().sso.get(WS);
    expect([saved.issuer, saved.client_id, saved.client_secret]).toEqual(["https://idp.acme.test", "korvel-app", "s3cret-value"]);
    await expect.poll(() => form.getByLabel("Client secret").inputValue()).toBe("");
    await expect.poll(() => form.getByLabel("Client secret").getAttribute("placeholder")).toBe("Saved; type to replace");
    expect(await stored(page)).not.toContain("s3cret-value");

    // Saved again without the secret; SAML and back asks nothing new.
    const save = form.getByRole("button", { name: "Save" });
    await form.getByRole("textbox", { name: "Client ID" }).fill("korvel-web");
    await expect.poll(() => save.isDisabled()).toBe(false);
    await form.getByRole("combobox", { name: "Protocol" }).selectOption("saml");
    await expect.poll(() => save.isDisabled()).toBe(true);
    await form.getByRole("combobox", { name: "Protocol" }).selectOption("oidc");
    await expect.poll(() => save.isDisabled()).toBe(false);
    await save.click();
    await form.getByRole("status").getByText("Saved").waitFor();
    expect(JSON.parse(requests(run.stack, "PUT", `/v1/workspaces/${WS}/sso`).at(-1)!.body)).toEqual({
      protocol: "oidc", enforced: false, issuer: "https://idp.acme.test", client_id: "korvel-web",
    });
    await shoot(page, "workspace-sso-oidc", 1000);

    // Requiring SSO waits for a first sign-in over the connection.
    security().sso.get(WS).tested_at = "2024-05-02T08:30:00Z";
    await page.reload();
    await form.getByText(/^Last SSO sign-in: May 2, 2024/).waitFor();
    await enforce.click();
    await form.getByRole("button", { name: "Save" }).click();
    await form.getByRole("status").getByText("Saved").waitFor();
    expect(security().sso.get(WS).enforced).toBe(true);

    await form.getByRole("button", { name: "Remove SSO" }).click();
    await form.getByRole("button", { name: "Connect" }).waitFor();
    expect(security().sso.has(WS)).toBe(false);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("never saves the require switch other than it shows: off, with the reason, while the protocol differs from the tested one", async () => {
    security().sso.set(WS, {
      protocol: "oidc", issuer: "https://idp.acme.test", client_id: "korvel-app", client_secret: "s", enforced: true, tested_at: "2024-05-02T08:30:00Z",
    });
    const { page, errors } = await openWorkspace(run, "admin", `${WS}/sso`);
    const form = page.getByRole("form", { name: "Single sign-on" });
    const enforce = form.getByRole("switch", { name: "Require SSO for everyone at the verified domains (the owner can still use a password)" });
    await form.getByText(/^Last SSO sign-in: May 2, 2024/).waitFor();
    await expect.poll(() => enforce.getAttribute("aria-checked")).toBe("true");

    await form.getByRole("combobox", { name: "Protocol" }).selectOption("saml");
    await form.getByText("Sign in with SSO once to check the setup before requiring it.").waitFor();
    await expect.poll(() => enforce.isDisabled()).toBe(true);
    await expect.poll(() => enforce.getAttribute("aria-checked")).toBe("false");
    await shoot(page, "workspace-sso-switched-protocol", 1000);
    await form.getByRole("textbox", { name: "Or paste the metadata XML" }).fill('<EntityDescriptor entityID="https://saml.acme.test"/>');
    await form.getByRole("button", { name: "Save" }).click();
    await form.getByRole("status").getByText("Saved").waitFor();
    expect(JSON.parse(requests(run.stack, "PUT", `/v1/workspaces/${WS}/sso`).at(-1)!.body)).toMatchObject({ protocol: "saml", enforced: false });
    // What was saved is what the screen shows now.
    await expect.poll(() => enforce.getAttribute("aria-checked")).toBe("false");
    expect(security().sso.get(WS).enforced).toBe(false);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("shows a saved SAML connection's service provider details, and refuses a plain-http metadata address", async () => {
    security().sso.set(WS, { protocol: "saml", issuer: "https://saml.acme.test/idp", client_id: "", enforced: false, tested_at: null });
    const { page } = await openWorkspace(run, "owner", `${WS}/sso`);
    await page.getByText("Register Korvel with your identity provider:").waitFor();
    const details = page.locator('dl[aria-label="Service provider"]');
    await details.getByText(`${run.stack.web.url}/v1/sso/saml/${WS}/metadata`).waitFor();
    await details.getByText(`${run.stack.web.url}/v1/sso/saml/${WS}/acs`).waitFor();
    const form = page.getByRole("form", { name: "Single sign-on" });
    await form.getByText("Identity provider: https://saml.acme.test/idp").waitFor();
    await expect.poll(() => page.getByText("Redirect URI to register with the provider:").count()).toBe(0);
    await form.getByRole("textbox", { name: "Identity provider metadata URL" }).fill("http://saml.acme.test/meta");
    await form.getByText("Enter an address that begins with https://.").waitFor();
    await expect.poll(() => form.getByRole("button", { name: "Save" }).isDisabled()).toBe(true);
    await form.getByRole("textbox", { name: "Identity provider metadata URL" }).fill("");
    await form.getByRole("textbox", { name: "Or paste the metadata XML" }).fill('<EntityDescriptor entityID="https://saml2.acme.test"/>');
    await shoot(page, "workspace-sso-saml", 1000);
    await form.getByRole("button", { name: "Save" }).click();
    await form.getByText("Identity provider: https://saml2.acme.test").waitFor();
  });
});

describe("Provisioning (SCIM)", () => {
  it("shows a new token once, never stores it, and replacing or turning off ends it", async () => {
    const { page, errors } = await openWorkspace(run, "admin", `${WS}/scim`);
    await page.getByText(`SCIM base URL: ${run.stack.web.url}/scim/v2/${WS}`).waitFor();
    await page.getByText("Provisioning is off.").waitFor();
    await page.getByRole("button", { name: "Turn on provisioning" }).click();
    const box = page.getByRole("status", { name: "New SCIM token" });
    await box.getByText("Copy this token into your identity provider now; it is not shown again.").waitFor();
    const first = (await box.locator("code").textContent())!;
    expect(first).toMatch(/^kvscim_[0-9a-f]{48}$/);
    await page.getByText(`Token ${first.slice(0, 11)}… · not used yet`).waitFor();
    await shoot(page, "workspace-scim", 700);
    expect(await stored(page)).not.toContain(first);
    const valid = async (token: string) => (await fetch(`${run.stack.api.url}/_test/scim/check`, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ workspace_id: WS, token }),
    }).then((r) => r.json())).valid;
    expect(await valid(first)).toBe(true);

    await page.getByRole("button", { name: "Replace token" }).click();
    await expect.poll(async () => box.locator("code").textContent()).not.toBe(first);
    const second = (await box.locator("code").textContent())!;
    expect([await valid(first), await valid(second)]).toEqual([false, true]);

    refuse(run, "DELETE", `/v1/workspaces/${WS}/scim/token`, 503, "Try again in a minute.");
    await page.getByRole("button", { name: "Turn off" }).click();
    await page.getByRole("alert").getByText("Try again in a minute.").waitFor();
    await page.getByRole("button", { name: "Turn off" }).click();
    await page.getByText("Provisioning is off.").waitFor();
    await expect.poll(() => box.count()).toBe(0);
    expect(await valid(second)).toBe(false);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("says when the token was last used, and leaving the section forgets a shown token", async () => {
    security().scim.set(WS, { token_prefix: "kvscim_abcd", last_used_at: "2024-06-01T12:00:00Z" });
    const { page } = await openWorkspace(run, "admin", `${WS}/scim`);
    await page.getByText(/^Token kvscim_abcd… · last used Jun 1, 2024/).waitFor();
    await page.getByRole("button", { name: "Replace token" }).click();
    await page.getByRole("status", { name: "New SCIM token" }).waitFor();
    await menu(page).getByRole("link", { name: "Security policy" }).click();
    await menu(page).getByRole("link", { name: "Provisioning (SCIM)" }).click();
    await page.getByRole("button", { name: "Replace token" }).waitFor();
    await expect.poll(() => page.getByRole("status", { name: "New SCIM token" }).count()).toBe(0);
  });
});

describe("Security policy", () => {
  it("edits a copy, keeps an unusual session length, needs an allowed app, and shows the block it causes", async () => {
    server().areas.workspaces.list[0].policy = { require_two_factor: false, session_hours: 12, clients: ["web", "api"], mcp: "on", knowledge_base: true, drive: false };
    const { page, errors } = await openWorkspace(run, "admin", `${WS}/policy`);
    const form = page.getByRole("form", { name: "Security policy" });
    const length = form.getByRole("combobox", { name: "Session length" });
    await expect.poll(() => length.locator("option").allTextContents()).toEqual(["No limit", "8 hours", "1 day", "7 days", "30 days", "12 hours"]);
    await expect.poll(() => length.inputValue()).toBe("12");
    const save = form.getByRole("button", { name: "Save policy" });
    await expect.poll(() => save.isDisabled()).toBe(true);
    await expect.poll(() => form.getByRole("button", { name: "Cancel" }).count()).toBe(0);

    const apps = form.getByRole("group", { name: "Allowed apps" });
    await apps.getByRole("checkbox", { name: "Web" }).click();
    await apps.getByRole("checkbox", { name: "API tokens, connected apps, and the command line" }).click();
    await expect.poll(() => save.isDisabled()).toBe(true);
    await form.getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => apps.getByRole("checkbox", { name: "Web" }).getAttribute("aria-checked")).toBe("true");

    await apps.getByRole("checkbox", { name: "Desktop apps" }).click();
    await length.selectOption("168");
    await form.getByRole("combobox", { name: "AI tools (MCP)" }).selectOption({ label: "Read only" });
    await form.getByRole("switch", { name: "Require two-step verification" }).click();
    refuse(run, "PUT", `/v1/workspaces/${WS}/policy`, 503, "Policies are read-only for a moment.");
    await save.click();
    await page.getByRole("alert").getByText("Policies are read-only for a moment.").waitFor();
    await expect.poll(() => length.inputValue()).toBe("168");
    await save.click();
    await form.getByRole("status").getByText("Saved").waitFor();
    expect(JSON.parse(requests(run.stack, "PUT", `/v1/workspaces/${WS}/policy`).at(-1)!.body)).toEqual({
      require_two_factor: true, session_hours: 168, clients: ["web", "api", "desktop"], mcp: "read_only", knowledge_base: true, drive: false,
    });
    // Adam has no second factor: the workspace now keeps him from its vaults, and the page says so.
    await page.getByRole("alert").getByText("This workspace requires two-step verification. Turn it on in Settings to open its vaults.").waitFor();
    await expect.poll(() => length.locator("option").count()).toBe(5);
    await shoot(page, "workspace-policy", 1000);
    expect(scriptErrors(errors)).toEqual([]);
  });
});

describe("Audit log", () => {
  const events = () => Array.from({ length: 60 }, (_, i) => ({
    id: `e${i}`, workspace_id: WS, action: i % 4 === 0 ? "group.created" : "member.invited",
    actor_email: i === 59 ? undefined : "olivia@acme.test", at: new Date(Date.UTC(2024, 2, 1, 9, i)).toISOString(),
  }));

  it("pages 50 at a time, filters by kind and keeps paging within the filter", async () => {
    server().areas.workspaceAudit.events = events();
    const { page, errors } = await openWorkspace(run, "admin", `${WS}/audit`);
    const list = page.getByRole("list", { name: "Audit events" });
    await expect.poll(() => list.getByRole("listitem").count()).toBe(50);
    await list.getByRole("listitem").first().getByText("member.invited · system").waitFor();
    await page.getByRole("button", { name: "Load more" }).click();
    await expect.poll(() => list.getByRole("listitem").count()).toBe(60);
    await expect.poll(() => page.getByRole("button", { name: "Load more" }).count()).toBe(0);
    await shoot(page, "workspace-audit", 1000);

    server().areas.workspaceAudit.events.push(...Array.from({ length: 40 }, (_, i) => ({
      id: `g${i}`, workspace_id: WS, action: "group.member_added", actor_email: "adam@acme.test", at: new Date(Date.UTC(2024, 1, 1, 9, i)).toISOString(),
    })));
    await page.getByRole("combobox", { name: "Show" }).selectOption({ label: "Teams" });
    await expect.poll(() => list.getByRole("listitem").count()).toBe(50);
    await expect.poll(() => list.getByText(/^member\./).count()).toBe(0);
    await page.getByRole("button", { name: "Load more" }).click();
    await expect.poll(() => list.getByRole("listitem").count()).toBe(55);
    const asked = requests(run.stack, "GET", `/v1/workspaces/${WS}/audit`).map((r) => Object.fromEntries(new URLSearchParams(r.query)));
    expect(asked.slice(-2)).toEqual([{ limit: "50", action: "group." }, { limit: "50", action: "group.", cursor: "c50" }]);

    await page.getByRole("combobox", { name: "Show" }).selectOption({ label: "Domains" });
    await page.getByText("No events.").waitFor();
    refuse(run, "GET", `/v1/workspaces/${WS}/audit`, 409, "The log is being rebuilt.");
    await page.getByRole("combobox", { name: "Show" }).selectOption({ label: "Audit" });
    await page.getByRole("alert").getByText("The log is being rebuilt.").waitFor();
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("exports the chosen filter as CSV or JSON lines under the workspace's slug; a failed export saves nothing", async () => {
    server().areas.workspaceAudit.events = events();
    const { page } = await openWorkspace(run, "admin", `${WS}/audit`);
    await page.getByRole("list", { name: "Audit events" }).getByRole("listitem").first().waitFor();
    await page.getByRole("combobox", { name: "Show" }).selectOption({ label: "Teams" });
    const [json] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Export JSON" }).click()]);
    expect(json.suggestedFilename()).toBe("acme-inc-audit.jsonl");
    const lines = (await readFile((await json.path())!, "utf8")).trim().split("\n").map((l) => JSON.parse(l));
    expect(lines).toHaveLength(15);
    expect(lines.every((e) => e.action === "group.created")).toBe(true);
    const [csv] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Export CSV" }).click()]);
    expect(csv.suggestedFilename()).toBe("acme-inc-audit.csv");
    expect((await readFile((await csv.path())!, "utf8")).split("\r\n")[0]).toBe("id,at,action,actor_email");
    expect(requests(run.stack, "GET", `/v1/workspaces/${WS}/audit/export`).map((r) => r.query)).toEqual(["format=json&action=group.", "format=csv&action=group."]);

    refuse(run, "GET", `/v1/workspaces/${WS}/audit/export`, 500, "Export failed.");
    let downloads = 0;
    page.on("download", () => downloads++);
    await page.getByRole("button", { name: "Export CSV" }).click();
    await expect.poll(() => requests(run.stack, "GET", `/v1/workspaces/${WS}/audit/export`).length).toBe(3);
    await expect.poll(() => page.getByRole("alert").count()).toBe(0);
    expect(downloads).toBe(0);
  });

  it("streams to an https endpoint only, shows the signing secret once and never stores it", async () => {
    const { page, errors } = await openWorkspace(run, "admin", `${WS}/audit`);
    await page.getByRole("heading", { name: "Streaming" }).waitFor();
    const endpoint = page.getByRole("textbox", { name: "Endpoint URL" });
    await expect.poll(() => endpoint.getAttribute("placeholder")).toBe("https://siem.example.com/korvel");
    const start = page.getByRole("button", { name: "Start streaming" });
    for (const typed of [" https://siem.acme.test/korvel", "http://siem.acme.test/korvel", "siem.acme.test"]) {
      await endpoint.fill(typed);
      await expect.poll(() => start.isDisabled(), { message: typed }).toBe(true);
    }
    await endpoint.fill("https://siem.acme.test/korvel  ");
    await start.click();
    const secretBox = page.getByRole("status").filter({ hasText: "Signing secret (shown once):" });
    await secretBox.waitFor();
    const secret = (await secretBox.locator("code").textContent())!;
    expect(secret).toBe(server().areas.workspaceAudit.streams.get(WS).secret);
    expect(JSON.parse(requests(run.stack, "PUT", `/v1/workspaces/${WS}/audit/stream`)[0]!.body)).toEqual({ url: "https://siem.acme.test/korvel" });
    await page.getByText("https://siem.acme.test/korvel", { exact: true }).waitFor();
    await expect.poll(() => endpoint.count()).toBe(0);
    expect(await stored(page)).not.toContain(secret);
    await shoot(page, "workspace-audit-stream", 1000);

    server().areas.workspaceAudit.streams.get(WS).last_error = "HTTP 503 from endpoint";
    await page.reload();
    await page.getByText("· last error: HTTP 503 from endpoint").waitFor();
    await expect.poll(() => page.getByText(secret).count()).toBe(0);
    await page.getByRole("button", { name: "Stop" }).click();
    await page.getByRole("textbox", { name: "Endpoint URL" }).waitFor();
    expect(server().areas.workspaceAudit.streams.has(WS)).toBe(false);
    expect(scriptErrors(errors)).toEqual([]);
  });
});
