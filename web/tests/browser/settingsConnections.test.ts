// The settings page's connected apps, API tokens, AI tools and e-mail notification settings in the
// web build against the test server.
import { describe, expect, it } from "vitest";
import { accountRun, requests } from "./accountPages";
import { confirmStepUp, openSettings, scriptErrors, shoot } from "./settingsPages";

const ADA = { email: "ada@example.com", password: "correct horse battery", name: "Ada Lovelace" };

function state(): Record<string, unknown> {
  return structuredClone({
    users: [ADA],
    connected_apps: [
      { id: "g1", client_name: "Claude", scopes: ["vaults:read", "notes:create"], vault_ids: [], last_used_at: "2024-04-02T10:00:00Z" },
      { id: "g2", client_name: "Cursor", scopes: ["vaults:read"], vault_ids: ["v1", "v2"] },
    ],
    pats: [{ token: "kv_pat_ci_token_for_the_build_server", name: "CI", scopes: ["sync"] }],
    notification_settings: { email: { comment: true, share: true, mention: true, resolved: false }, push: { comment: false }, digest: "daily" },
  });
}

const run = accountRun(state);
const settings = (section: string) => openSettings(run, ADA, section);

describe("connected apps", () => {
  it("lists the apps with their scopes, vaults and last use, and disconnects one", async () => {
    const { page, errors } = await settings("apps");
    await page.getByText("AI tools and other apps you allowed to use your vaults. Disconnecting one stops it at once.").waitFor();
    const apps = page.getByRole("list", { name: "Connected apps" });
    await apps.getByText("vaults:read, notes:create · all vaults · last used Apr 2, 2024").waitFor();
    await apps.getByText("vaults:read · 2 vault(s) · last used never").waitFor();

    run.stack.api.server.faults.push({ method: "DELETE", path: "/v1/me/connected-apps/g2", status: 503, contentType: "application/problem+json",
      body: { type: "about:blank", title: "Unavailable", status: 503, detail: "The server is busy." } });
    const cursor = apps.getByRole("listitem").filter({ hasText: "Cursor" });
    await cursor.getByRole("button", { name: "Disconnect" }).click();
    await page.getByRole("alert").getByText("The server is busy.").waitFor();
    await cursor.getByRole("button", { name: "Disconnect" }).click();
    await cursor.waitFor({ state: "detached" });
    await apps.getByRole("listitem").filter({ hasText: "Claude" }).getByRole("button", { name: "Disconnect" }).click();
    await page.getByText("No apps are connected.").waitFor();
    expect(run.stack.api.server.areas.connections.apps).toEqual([]);
    expect(scriptErrors(errors)).toEqual([]);
  });
});

describe("API tokens", () => {
  it("creates a token after a step-up, shows it once and never keeps it, and revokes tokens", async () => {
    const { page, errors } = await settings("apps");
    const consoleText: string[] = [];
    page.on("console", (m) => consoleText.push(m.text()));
    const tokens = page.getByRole("list", { name: "API tokens" });
    await tokens.getByText("kv_pat_ci_to…").waitFor();
    await tokens.getByText("sync · last used never").waitFor();

    const name = page.getByRole("textbox", { name: "Token name" });
    const create = page.getByRole("button", { name: "Create token" });
    const permissions = page.getByRole("group", { name: "Permissions" });
    await expect.poll(() => permissions.getByRole("checkbox").count()).toBe(9);
    await expect.poll(() => permissions.getByRole("checkbox", { name: "Read notes" }).getAttribute("aria-checked")).toBe("true");
    // Blanks only, or no permission ticked: nothing to create.
    await name.fill("   ");
    await expect.poll(() => create.isDisabled()).toBe(true);
    await name.fill(" deploy bot ");
    await permissions.getByRole("checkbox", { name: "Read notes" }).click();
    await expect.poll(() => create.isDisabled()).toBe(true);
    await permissions.getByRole("checkbox", { name: "Sync folders (korvel sync)" }).click();
    await permissions.getByRole("checkbox", { name: "Read notes" }).click();
    await create.click();

    await confirmStepUp(page, ADA.password);
    const shown = page.getByRole("status").filter({ hasText: "Copy this token now; it will not be shown again:" });
    await shown.waitFor();
    const made = run.stack.api.server.state.pats.find((p: { name: string }) => p.name === "deploy bot");
    expect(made.scopes).toEqual(["sync", "vaults:read"]);
    await shown.getByText(made.token, { exact: true }).waitFor();
    await expect.poll(() => name.inputValue()).toBe("");
    await expect.poll(() => permissions.getByRole("checkbox", { name: "Sync folders (korvel sync)" }).getAttribute("aria-checked")).toBe("true");
    await tokens.getByText("deploy bot").waitFor();
    expect(JSON.parse(requests(run.stack, "POST", "/v1/me/tokens").at(-1)!.body)).toEqual({ name: "deploy bot", scopes: ["sync", "vaults:read"] });
    await shoot(page, "settings-apps-token");

    // The value lives only on the screen: not in the page's storage, not in its log, not in the list.
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    expect(stored).not.toContain(made.token);
    expect(consoleText.join("\n")).not.toContain(made.token);
    await expect.poll(() => tokens.textContent()).not.toContain(made.token);

    // The next creation takes it away; leaving the section forgets it.
    await name.fill("second");
    await create.click();
    await shown.getByText(made.token, { exact: true }).waitFor({ state: "detached" });
    await page.getByRole("link", { name: "Appearance" }).click();
    await page.getByRole("link", { name: "Connected apps" }).click();
    await tokens.getByText("second").waitFor();
    await expect.poll(() => page.getByText("Copy this token now", { exact: false }).count()).toBe(0);

    await tokens.getByRole("listitem").filter({ hasText: "deploy bot" }).getByRole("button", { name: "Revoke" }).click();
    await tokens.getByText("deploy bot").waitFor({ state: "detached" });
    expect(run.stack.api.server.state.pats.some((p: { name: string }) => p.name === "deploy bot")).toBe(false);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("shows a refused creation and keeps the form", async () => {
    const { page } = await settings("apps");
    run.stack.api.server.faults.push({ method: "POST", path: "/v1/me/tokens", status: 422, contentType: "application/problem+json",
      body: { type: "about:blank", title: "Unprocessable Entity", status: 422, code: "validation_failed", detail: "You have too many tokens." } });
    await page.getByRole("textbox", { name: "Token name" }).fill("one more");
    await page.getByRole("button", { name: "Create token" }).click();
    await page.getByRole("alert").getByText("You have too many tokens.").waitFor();
    await expect.poll(() => page.getByRole("textbox", { name: "Token name" }).inputValue()).toBe("one more");
  });
});

describe("AI tools on the web", () => {
  it("points to the desktop app for local vaults and gives the synced-vault snippets", async () => {
    const { page, errors } = await settings("ai");
    await page.getByText("AI assistants can read, search, and (if you allow it) edit your notes over MCP.").waitFor();
    await expect.poll(() => page.getByRole("link", { name: "Setup and security guide" }).getAttribute("target")).toBe("_blank");
    await page.getByText("The local MCP server comes with the Korvel desktop app", { exact: false }).waitFor();
    await expect.poll(() => page.getByRole("link", { name: "Download Korvel for desktop" }).getAttribute("href")).toBe("https://korvel.app/download");
    await page.getByRole("heading", { name: "Synced vaults" }).waitFor();
    await page.getByText("claude mcp add --transport http korvel https://mcp.korvel.app/mcp").waitFor();
    await expect.poll(() => page.getByRole("switch", { name: "Run the local MCP server" }).count()).toBe(0);
    await shoot(page, "settings-ai-web");
    expect(scriptErrors(errors)).toEqual([]);
  });
});

describe("notification settings on the web", () => {
  it("sends the whole record with one e-mail flag changed, and puts a switch back when the save fails", async () => {
    const { page, errors } = await settings("notifications");
    await page.getByText("Choose which notifications also reach you by email. They always appear in Korvel. Being added to a team is always emailed.").waitFor();
    const mentions = page.getByRole("switch", { name: "Email for Mentions" });
    await expect.poll(() => mentions.getAttribute("aria-checked")).toBe("true");
    await expect.poll(() => page.getByRole("switch", { name: "Email for Resolved comments" }).getAttribute("aria-checked")).toBe("false");
    // No desktop column on the web.
    await expect.poll(() => page.getByRole("switch", { name: /^Desktop notifications/ }).count()).toBe(0);
    await expect.poll(() => page.getByText("Desktop", { exact: true }).count()).toBe(0);
    await shoot(page, "settings-notifications-web");

    await mentions.click();
    await expect.poll(() => run.stack.api.server.areas.notificationSettings.saves.length, { timeout: 10_000 }).toBe(1);
    expect(run.stack.api.server.areas.notificationSettings.saves[0]).toEqual({
      email: { comment: true, share: true, mention: false, resolved: false }, push: { comment: false }, digest: "daily",
    });
    await expect.poll(() => mentions.getAttribute("aria-checked"), { timeout: 10_000 }).toBe("false");

    run.stack.api.server.faults.push({ method: "PUT", path: "/v1/me/notification-settings", action: "hang" });
    const sharing = page.getByRole("switch", { name: "Email for Sharing" });
    await sharing.click();
    // Shown at once, before the server answers.
    await expect.poll(() => sharing.getAttribute("aria-checked"), { timeout: 10_000 }).toBe("false");
    await page.reload();
    await sharing.waitFor();
    await expect.poll(() => sharing.getAttribute("aria-checked"), { timeout: 10_000 }).toBe("true");

    run.stack.api.server.faults.push({ method: "PUT", path: "/v1/me/notification-settings", status: 503, contentType: "application/problem+json",
      body: { type: "about:blank", title: "Unavailable", status: 503, detail: "Saving is off for a moment." } });
    await sharing.click();
    await page.getByRole("alert").getByText("Saving is off for a moment.").waitFor();
    await expect.poll(() => sharing.getAttribute("aria-checked"), { timeout: 10_000 }).toBe("true");
    expect(scriptErrors(errors)).toEqual([]);
  });
});
