// A note's Info tab and access dialog, and sharing and publishing a note, in chromium against the test
// server, as the vault's admin, a member and a guest.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { MINE, PEOPLE, TEAM, openDialog, openTools, pageErrors, serverNote, shot, syncNow, toolsRun, toolsState } from "./toolsPage";

const run = toolsRun(() =>
  toolsState({
    grants: [{ id: "gr-design", vault_id: TEAM, principal_type: "group", principal_id: "g-design", access: "comment", folder: "Specs" }],
    restrictions: [{ vault_id: TEAM, folder: "Board", private: false }],
  }),
);

const info = (page: Page) => page.getByRole("region", { name: "Info" });
const infoRequests = () => run.api.server.log.filter((r: { method: string; path: string }) => r.method === "GET" && r.path.endsWith("/info")).length;

describe("the Info tab", () => {
  it("tells who made the note, where it is, its size and versions, and who can open it", async () => {
    serverNote(run, TEAM, "Specs/Plan.md", "x".repeat(1536));
    const { page, errors } = await openTools(run, PEOPLE.ada, TEAM, { open: "Specs/Plan.md" });
    const panel = info(page);
    await panel.getByText(/ by Olive Owner$/).first().waitFor();
    const facts = await panel.locator("dt, dd").allTextContents();
    expect(facts.slice(4)).toEqual(["Folder", "Specs", "Size", "1.5 KB", "Versions", "1 Version history"]);
    const openers = panel.getByRole("list", { name: "Who can open it" });
    await expect.poll(() => openers.getByRole("listitem").allTextContents()).toEqual([
      "Olive Owner · OwnerCan manage",
      "Ada Admin · Workspace owners and adminsCan manage",
      "Team DesignCan comment · 2 members · from Specs",
    ]);
    await shot(page, "info");
    const asked = page.evaluate(() => new Promise((resolve) => {
      const c = window.toolsFixture.controller!;
      const undo = c.ui.subscribe((ui) => ui.dialog && (undo(), resolve(ui.dialog)));
    }));
    await panel.getByRole("button", { name: "Version history" }).click();
    expect(await asked).toEqual({ kind: "history", path: "Specs/Plan.md" });
    expect(pageErrors(errors)).toEqual([]);
  });

  it("asks the server again when a change of the note syncs, not while it is typed", async () => {
    serverNote(run, TEAM, "Plan.md", "start");
    const { page } = await openTools(run, PEOPLE.max, TEAM, { open: "Plan.md" });
    await info(page).getByText("Versions").waitFor();
    expect(infoRequests()).toBe(1);
    await page.getByRole("textbox", { name: "Plan" }).pressSequentially(" and more words");
    await syncNow(page);
    await info(page).locator("dd").filter({ hasText: "2 Version history" }).waitFor();
    expect(infoRequests()).toBe(2);
  });

  it.each([
    ["a folder on this computer", "This vault is only on this device. Sync it to see who created and changed its notes."],
    ["a note not synced yet", "This note has not synced yet."],
    ["no open note", "Open a note to see its details."],
  ])("explains %s", async (what, text) => {
    const local = what.startsWith("a folder");
    const { page } = await openTools(run, PEOPLE.olive, MINE, { local });
    if (what !== "no open note") {
      await page.evaluate(() => {
        const c = window.toolsFixture.controller!;
        c.session.create("Draft.md", "typed", { draft: true });
        c.open("Draft.md");
      });
    }
    await info(page).getByText(text).waitFor();
  });
});

describe("the access dialog", () => {
  it("lets a manager limit a note and give and take access, syncing after each change", async () => {
    serverNote(run, TEAM, "Specs/Plan.md", "plan");
    const { page, errors } = await openTools(run, PEOPLE.ada, TEAM, { open: "Specs/Plan.md" });
    await info(page).getByRole("button", { name: "Manage access…" }).click();
    const dialog = page.getByRole("dialog", { name: "Access to Plan" });
    // A note cannot be made private; only folders can.
    await dialog.getByRole("heading", { name: "Only selected teams and people" }).waitFor();
    await expect.poll(() => dialog.getByRole("heading", { name: "Make this folder private" }).count()).toBe(0);
    const syncsBefore = run.api.server.log.filter((r: { path: string }) => r.path.endsWith("/changes")).length;
    await dialog.getByRole("button", { name: "Limit access" }).click();
    await dialog.getByText("Limited to the teams and people below (set on Specs/Plan.md).").waitFor();
    await expect.poll(() => run.api.server.log.filter((r: { path: string }) => r.path.endsWith("/changes")).length).toBeGreaterThan(syncsBefore);
    // The team's grant sits above the limit, so only owners and admins are left.
    const openers = dialog.getByRole("list", { name: "Who can open it" });
    await openers.getByText("Team Design").waitFor({ state: "detached" });

    const people = await dialog.getByLabel("Team or person").locator("option, optgroup").evaluateAll((els) => els.map((e) => (e.tagName === "OPTGROUP" ? `[${e.getAttribute("label")}]` : e.textContent)));
    expect(people).toEqual(["Choose…", "[Teams]", "Design", "[People]", "Max Member (max@example.com)", "Gus Guest (gus@example.com)"]);
    await dialog.getByLabel("Team or person").selectOption({ label: "Max Member (max@example.com)" });
    await dialog.getByLabel("Access", { exact: true }).selectOption({ label: "Can edit" });
    await dialog.getByRole("button", { name: "Give access" }).click();
    const max = openers.getByRole("listitem").filter({ hasText: "Max Member" });
    await max.getByText("Can edit · from Specs/Plan.md").waitFor();
    await expect.poll(() => dialog.getByLabel("Team or person").inputValue()).toBe("");
    await shot(page, "access-note");
    await max.getByRole("button", { name: "Remove" }).click();
    await max.waitFor({ state: "detached" });
    await dialog.getByRole("button", { name: "Open to everyone with vault access" }).click();
    await dialog.getByRole("button", { name: "Limit access" }).waitFor();
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(pageErrors(errors)).toEqual([]);
  });

  it("lets a member keep a folder private, after which only the member opens it", async () => {
    serverNote(run, TEAM, "Journal/day.md", "dear diary");
    const { page } = await openTools(run, PEOPLE.max);
    await openDialog(page, { kind: "access", path: "Journal", folder: true });
    const dialog = page.getByRole("dialog", { name: "Access to Journal" });
    await dialog.getByText("Only you will be able to open it. Workspace admins see that it exists and can make it shared again, but cannot open it.").waitFor();
    // A member manages nothing else here.
    await expect.poll(() => dialog.getByRole("heading", { name: "Only selected teams and people" }).count()).toBe(0);
    await dialog.getByRole("button", { name: "Make private" }).click();
    await dialog.getByText("Private to you. Nobody else can open it, workspace admins included.").waitFor();
    await dialog.getByRole("button", { name: "Stop keeping private" }).waitFor();
    await expect.poll(() => dialog.getByRole("button", { name: "Give access" }).count()).toBe(0);
    await shot(page, "access-private");
    expect(run.api.server.areas.vaultAccess.restrictions).toContainEqual(expect.objectContaining({ folder: "Journal", private: true, owner_id: PEOPLE.max.id }));
  });

  it("points a folder inside a limited one to where the limit is set, with no private part", async () => {
    const { page } = await openTools(run, PEOPLE.ada);
    await openDialog(page, { kind: "access", path: "Board/Inner", folder: true });
    const dialog = page.getByRole("dialog", { name: "Access to Inner" });
    await dialog.getByText("Limited by Board. Change it there.").waitFor();
    await expect.poll(() => dialog.getByRole("heading", { name: "Make this folder private" }).count()).toBe(0);
  });

  it("shows a refusal as the server's message and changes nothing", async () => {
    const { page } = await openTools(run, PEOPLE.ada);
    run.api.server.faults.push({ method: "POST", path: `/v1/vaults/${TEAM}/restrictions`, status: 403, contentType: "application/problem+json",
      body: { type: "about:blank", title: "Forbidden", status: 403, detail: "This workspace's policy keeps folders open." } });
    await openDialog(page, { kind: "access", path: "Specs", folder: true });
    const dialog = page.getByRole("dialog", { name: "Access to Specs" });
    await dialog.getByRole("button", { name: "Limit access" }).click();
    await dialog.getByRole("alert").getByText("This workspace's policy keeps folders open.").waitFor();
    expect(run.api.server.areas.vaultAccess.restrictions.map((r: { folder: string }) => r.folder)).toEqual(["Board"]);
  });
});

describe("sharing a note", () => {
  it("suggests people as they type, invites by keyboard, and stops sharing", async () => {
    serverNote(run, TEAM, "Plan.md", "plan");
    const { page, errors } = await openTools(run, PEOPLE.ada);
    await openDialog(page, { kind: "share", path: "Plan.md" });
    const dialog = page.getByRole("dialog", { name: "Share “Plan”" });
    await dialog.getByText("Not shared with anyone yet.").waitFor();
    const field = dialog.getByRole("combobox", { name: "Email address" });
    await expect.poll(() => field.getAttribute("placeholder")).toBe("Name or email address");
    await field.pressSequentially("MA");
    const list = dialog.getByRole("listbox", { name: "People in your workspace" });
    await list.getByRole("option").first().waitFor();
    await expect.poll(() => list.getByRole("option").allTextContents()).toEqual(["Max Membermax@example.com"]);
    await shot(page, "share-suggestions");
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => list.getByRole("option").first().getAttribute("aria-selected")).toBe("true");
    await page.keyboard.press("Enter");
    await expect.poll(() => field.inputValue()).toBe("max@example.com");
    await list.waitFor({ state: "detached" });
    await dialog.getByRole("button", { name: "Invite" }).click();
    const people = dialog.getByRole("list", { name: "People with access" });
    await people.getByText("max@example.com").waitFor();
    await people.getByText("Can edit").waitFor();
    await expect.poll(() => field.inputValue()).toBe("");

    // Escape hides the suggestions first and leaves the dialog open.
    await field.pressSequentially("gus");
    await list.waitFor();
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    await expect.poll(() => dialog.isVisible()).toBe(true);
    // An address typed out in full hides its own suggestion.
    await field.fill("");
    await field.pressSequentially("gus@example.com");
    await expect.poll(() => run.api.server.log.some((r: { path: string; query: string }) => r.path === "/v1/me/people" && r.query === "q=gus%40example.com")).toBe(true);
    await expect.poll(() => list.count()).toBe(0);

    await dialog.getByRole("button", { name: "Stop sharing with max@example.com" }).click();
    await dialog.getByText("Not shared with anyone yet.").waitFor();
    expect(pageErrors(errors)).toEqual([]);
  });

  it("shows the field's own error and a refusal as an alert", async () => {
    serverNote(run, TEAM, "Plan.md", "plan");
    const ada = await openTools(run, PEOPLE.ada);
    await openDialog(ada.page, { kind: "share", path: "Plan.md" });
    let dialog = ada.page.getByRole("dialog", { name: "Share “Plan”" });
    await dialog.getByText("Not shared with anyone yet.").waitFor();
    await dialog.getByRole("combobox", { name: "Email address" }).fill("nobody");
    await dialog.getByRole("button", { name: "Invite" }).click();
    await dialog.getByText("Enter an email address.").waitFor();
    await expect.poll(() => dialog.getByRole("alert").count()).toBe(0);

    const gus = await openTools(run, PEOPLE.gus);
    await openDialog(gus.page, { kind: "share", path: "Plan.md" });
    dialog = gus.page.getByRole("dialog", { name: "Share “Plan”" });
    await dialog.getByText("Not shared with anyone yet.").waitFor();
    await dialog.getByRole("combobox", { name: "Email address" }).fill("friend@example.com");
    await dialog.getByRole("button", { name: "Invite" }).click();
    await dialog.getByRole("alert").getByText("You can read this note but not share or publish it.").waitFor();
    await shot(gus.page, "share-refused");
  });

  it("says when the note has not reached the server, and sends nothing", async () => {
    const { page } = await openTools(run, PEOPLE.ada);
    run.api.server.faults.push({ method: "POST", path: `/v1/vaults/${TEAM}/commit`, status: 503, times: -1 });
    await page.evaluate(() => window.toolsFixture.controller!.session.create("New.md", "fresh"));
    await openDialog(page, { kind: "share", path: "New.md" });
    const dialog = page.getByRole("dialog", { name: "Share “New”" });
    await dialog.getByRole("alert").getByText("This note has not synced yet. Try again in a moment.").waitFor();
    await expect.poll(() => dialog.getByRole("button", { name: "Invite" }).isDisabled()).toBe(true);
  });
});

describe("publishing a note", () => {
  const lastPublishBody = () => {
    const put = run.api.server.log.filter((r: { method: string; path: string }) => r.method === "PUT" && r.path.endsWith("/publish")).at(-1);
    return put ? JSON.parse(put.body) : undefined;
  };

  it("publishes at a chosen address, adds, keeps and removes a password, and unpublishes", async () => {
    serverNote(run, MINE, "Page.md", "hello");
    const { page, errors } = await openTools(run, PEOPLE.olive, MINE, { permissions: ["clipboard-read", "clipboard-write"] });
    await openDialog(page, { kind: "publish", path: "Page.md" });
    const dialog = page.getByRole("dialog", { name: "Publish “Page”" });
    const address = dialog.getByRole("textbox", { name: "Page address" });
    await address.waitFor();
    await expect.poll(() => address.getAttribute("placeholder")).toBe("my-note");
    await address.fill("  My-Note ");
    await dialog.getByRole("button", { name: "Publish" }).click();
    await dialog.getByText("Published at").waitFor();
    expect(lastPublishBody()).toEqual({ slug: "my-note", password: "" });
    const link = dialog.getByRole("link", { name: /\/p\/my-note$/ });
    await expect.poll(() => link.getAttribute("target")).toBe("_blank");
    await dialog.getByRole("button", { name: "Copy link" }).click();
    await dialog.getByRole("button", { name: "Copied" }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toMatch(/\/p\/my-note$/);

    // A new password is needed before the switch can protect the page.
    await dialog.getByRole("switch", { name: "Require a password" }).click();
    const update = dialog.getByRole("button", { name: "Update" });
    await expect.poll(() => update.isDisabled()).toBe(true);
    await dialog.getByLabel("Password", { exact: true }).fill("short");
    await update.click();
    await dialog.getByText("Use at least 6 characters.").waitFor();
    await dialog.getByLabel("Password", { exact: true }).fill("secret-1");
    await update.click();
    await dialog.getByText("Published with a password at").waitFor();
    await shot(page, "publish-protected");

    // Left on with nothing typed: the password stays.
    await dialog.getByLabel("New password (leave empty to keep it)").waitFor();
    await update.click();
    await expect.poll(lastPublishBody).toEqual({});
    await dialog.getByRole("switch", { name: "Require a password" }).click();
    await update.click();
    await dialog.getByText("Published at").waitFor();
    expect(lastPublishBody()).toEqual({ password: "" });

    await dialog.getByRole("button", { name: "Unpublish" }).click();
    await dialog.getByRole("button", { name: "Publish" }).waitFor();
    await expect.poll(() => dialog.getByText("Published at").count(), { timeout: 10_000 }).toBe(0);
    expect(pageErrors(errors)).toEqual([]);
  });

  it("shows a bad address under its field and a guest's refusal as an alert", async () => {
    serverNote(run, TEAM, "Plan.md", "plan");
    const ada = await openTools(run, PEOPLE.ada);
    await openDialog(ada.page, { kind: "publish", path: "Plan.md" });
    let dialog = ada.page.getByRole("dialog", { name: "Publish “Plan”" });
    await dialog.getByRole("textbox", { name: "Page address" }).fill("not ok!");
    await dialog.getByRole("button", { name: "Publish" }).click();
    await dialog.getByText("Use 3 to 64 lower-case letters, digits, and dashes.").waitFor();

    const gus = await openTools(run, PEOPLE.gus);
    await openDialog(gus.page, { kind: "publish", path: "Plan.md" });
    dialog = gus.page.getByRole("dialog", { name: "Publish “Plan”" });
    await dialog.getByRole("button", { name: "Publish" }).click();
    await dialog.getByRole("alert").getByText("You can read this note but not share or publish it.").waitFor();
  });
});
