// The home page inside the app frame, in the web build, against the test server.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { ADA, BOB, VAULT_A, VAULT_TEAM, baseState, newContext, openPage, requests, screenshotPath, signIn, accountRun } from "./accountPages";


function state(extra: Record<string, unknown> = {}) {
  return {
    ...baseState(),
    notifications: [
      { id: "n1", kind: "mention", actor_name: "Grace Hopper", vault_id: VAULT_A, vault_name: "Research notes", path: "Ideas/Compilers.md",
        file_id: "f1", created_at: "2024-03-04T09:30:00Z" },
      { id: "n2", kind: "shared", actor_email: "lin@example.com", vault_id: "v-other", vault_name: "Lin's notes", path: "Plan.md",
        file_id: "f9", created_at: "2024-03-05T12:00:00Z" },
      { id: "n3", kind: "team_added", actor_name: "Alan", group_name: "Design", workspace_name: "Acme", created_at: "2024-03-01T08:00:00Z",
        read_at: "2024-03-01T09:00:00Z" },
    ],
    shared_notes: [{ vault_id: "v-other", file_id: "f9", path: "Plans/Launch plan.md", owner_name: "Lin", available: true }],
    ...extra,
  };
}

const run = accountRun(state);

async function home(who = ADA): Promise<{ page: Page; errors: string[] }> {
  const opened = await openPage(run.context, run.stack.web.url + "/login");
  await signIn(opened.page, run.stack, who);
  await opened.page.getByRole("heading", { name: "Your vaults" }).waitFor();
  return opened;
}

describe("home page", () => {
  it("lists the vaults and workspaces inside the frame, and creates a vault", async () => {
    const { page, errors } = await home();
    await expect.poll(() => page.title()).toBe("Your vaults · Korvel");
    await page.getByText("Signed in as ada@example.com").waitFor();
    const main = page.getByRole("main");
    await main.getByRole("link", { name: /Research notes/ }).waitFor();
    await expect.poll(() => main.getByRole("link", { name: /Research notes/ }).getAttribute("href")).toMatch(new RegExp(`^/vault/${VAULT_A}/?$`));
    await main.getByText("Updated Mar 5, 2024").waitFor();
    const workspaces = page.getByRole("list", { name: "Your workspaces" });
    await expect.poll(() => workspaces.getByRole("link").textContent()).toContain("Acme");
    await workspaces.getByText("Admin").waitFor();

    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await expect.poll(() => sidebar.getByRole("link", { name: "Home" }).getAttribute("aria-current")).toBe("page");
    await sidebar.getByRole("link", { name: "Research notes" }).waitFor();
    await sidebar.getByRole("link", { name: "Team handbook" }).waitFor();
    await expect.poll(() => sidebar.getByRole("link", { name: "Launch plan" }).getAttribute("href")).toBe("/shared/v-other/f9");
    await sidebar.getByRole("button", { name: "Notifications, 2 unread" }).waitFor();
    await page.screenshot({ path: screenshotPath("home-web") });

    const create = page.getByRole("form", { name: "Create a vault" });
    const button = create.getByRole("button", { name: "Create vault" });
    await create.getByRole("textbox", { name: "New vault name" }).fill("   ");
    await expect.poll(() => button.isDisabled()).toBe(true);
    await create.getByRole("textbox", { name: "New vault name" }).fill("  Field notes ");
    await button.click();
    await page.waitForURL((u) => u.pathname.startsWith("/vault/") && !u.pathname.includes(VAULT_A));
    expect(JSON.parse(requests(run.stack, "POST", "/v1/vaults")[0]!.body)).toEqual({ name: "Field notes" });
    await page.goBack();
    await sidebar.getByRole("link", { name: "Field notes" }).waitFor();
    expect(errors).toEqual([]);
  });

  it("shows a refused vault name under the field", async () => {
    run.stack.api.server.faults.push({
      method: "POST", path: "/v1/vaults", status: 422,
      body: { type: "about:blank", title: "Unprocessable Entity", status: 422, errors: [{ field: "name", detail: "That name is taken." }] },
    });
    const { page } = await home();
    const field = page.getByRole("textbox", { name: "New vault name" });
    await field.fill("Research notes");
    await page.getByRole("button", { name: "Create vault" }).click();
    await page.getByText("That name is taken.").waitFor();
    await expect.poll(() => field.getAttribute("aria-invalid")).toBe("true");
    await page.screenshot({ path: screenshotPath("home-web-refused") });
  });

  it("shows the remembered vaults with the offline note when the server cannot be reached", async () => {
    const { page } = await home();
    await page.getByRole("main").getByRole("link", { name: /Research notes/ }).waitFor();
    run.stack.api.server.faults.push({ method: "GET", path: "/v1/vaults", action: "drop", times: -1 });
    await page.reload();
    await page.getByText("You are offline.", { exact: false }).waitFor();
    await page.getByRole("main").getByRole("link", { name: /Research notes/ }).waitFor();
    await page.screenshot({ path: screenshotPath("home-web-offline") });
  });

  it("has no workspaces section for a person without workspaces, and an empty list says so", async () => {
    run.stack.api.server.reset(state({ vaults: [], workspaces: [] }));
    const { page } = await home();
    await page.getByText("You have no vaults yet.", { exact: false }).waitFor();
    await expect.poll(() => page.getByRole("heading", { name: "Workspaces" }).count()).toBe(0);
    await page.getByRole("complementary").getByText("No vaults yet").waitFor();
    await page.screenshot({ path: screenshotPath("home-web-empty") });
  });
});

describe("app frame", () => {
  it("lists notifications, marks one read when opened and leads to its note", async () => {
    const { page } = await home();
    await page.getByRole("button", { name: "Notifications, 2 unread" }).click();
    const panel = page.getByRole("dialog", { name: "Notifications" });
    await panel.getByText("mentioned you in").waitFor();
    await expect.poll(() => panel.getByRole("listitem").nth(0).textContent()).toContain("lin@example.com shared the note Plan.md");
    await page.screenshot({ path: screenshotPath("frame-notifications") });
    await panel.getByRole("button", { name: /Grace Hopper mentioned you in/ }).click();
    await page.waitForURL((u) => u.pathname === `/vault/${VAULT_A}/Ideas/Compilers`);
    await expect.poll(() => run.stack.api.server.areas.account.reads).toEqual([["n1"]]);
  });

  it("opens a note shared from someone else's vault on the shared page, and marks all read", async () => {
    const { page } = await home();
    await page.getByRole("main").getByRole("link", { name: /Research notes/ }).waitFor();
    await page.getByRole("button", { name: /Notifications/ }).click();
    await page.getByRole("button", { name: /shared the note Plan.md/ }).click();
    await page.waitForURL((u) => u.pathname === "/shared/v-other/f9");
    await page.goBack();
    await page.getByRole("button", { name: "Notifications, 1 unread" }).click();
    await page.getByRole("button", { name: "Mark all read" }).click();
    await page.getByRole("button", { name: "Notifications", exact: true }).waitFor();
    expect(run.stack.api.server.areas.account.reads).toEqual([["n2"], []]);
  });

  it("switches the theme from the footer and from the account menu, and signs out", async () => {
    const { page } = await home();
    await page.getByRole("button", { name: "Switch to dark mode" }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("dark");
    await page.screenshot({ path: screenshotPath("home-web-dark") });
    await page.getByRole("button", { name: "Account menu for ada@example.com" }).click();
    await page.getByRole("menuitemradio", { name: "Same as the system" }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.hasAttribute("data-theme"))).toBe(false);
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.waitForURL((u) => u.pathname === "/login");
    expect(requests(run.stack, "POST", "/v1/auth/logout")).toHaveLength(1);
  });

  it("offers a workspace's add menu by role: an admin adds members and vaults, a guest nothing", async () => {
    const { page } = await home();
    await page.getByRole("button", { name: "Add to Acme" }).click();
    await expect.poll(() => page.getByRole("menuitem").allTextContents()).toEqual(["Add member", "Add vault"]);
    await page.getByRole("menuitem", { name: "Add vault" }).click();
    await page.waitForURL((u) => u.pathname === "/w/w1/vaults" && u.hash === "#add");

    await run.context.close();
    run.context = await newContext(run.browser);
    const { page: guest } = await openPage(run.context, run.stack.web.url + "/login");
    await signIn(guest, run.stack, BOB);
    await guest.getByRole("heading", { name: "Two-step verification" }).waitFor();
    await guest.getByLabel("Authentication code").first().pressSequentially(BOB.mfa_code);
    await guest.getByRole("link", { name: "Acme" }).first().waitFor();
    await expect.poll(() => guest.getByRole("button", { name: "Add to Acme" }).count()).toBe(0);
  });

  it("becomes a slide-over below 768 px that any link closes", async () => {
    await run.context.close();
    run.context = await newContext(run.browser, { viewport: { width: 600, height: 800 } });
    const { page } = await home();
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await expect.poll(() => sidebar.getByRole("link", { name: "Research notes" }).isVisible()).toBe(false);
    await page.screenshot({ path: screenshotPath("home-web-narrow") });
    await page.getByRole("button", { name: "Open menu" }).click();
    await sidebar.getByRole("link", { name: "Research notes" }).waitFor({ state: "visible" });
    await page.screenshot({ path: screenshotPath("home-web-slide-over") });
    await sidebar.getByRole("link", { name: "Team handbook" }).click();
    await page.waitForURL((u) => u.pathname.startsWith(`/vault/${VAULT_TEAM}`));
    await expect.poll(() => page.evaluate(() => document.querySelector(".kv-shell")?.getAttribute("data-slide-over") ?? null)).toBeNull();
  });
});
