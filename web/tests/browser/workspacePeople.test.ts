// The people sections of a team workspace's settings in the web build against the test server:
// members (role changes, removal, deleting a company account after a step-up), teams and
// invitations, as owner, admin and member.
import { describe, expect, it } from "vitest";
import { accountRun, requests } from "./accountPages";
import { confirmStepUp, pageHeading, scriptErrors, shoot } from "./settingsPages";
import { menu, openWorkspace, PEOPLE, refuse, WS, workspaceState } from "./workspaceSettingsPages";

const run = accountRun(workspaceState);
const server = () => run.stack.api.server;
const members = () => server().areas.workspaces.list[0].members as { email: string; role: string; status?: string }[];
const roleOf = (email: string) => members().find((m) => m.email === email)?.role;

describe("Members", () => {
  it("shows admins each person's sign-in, storage and two-step, and lets them manage members and guests only", async () => {
    const { page, errors } = await openWorkspace(run, "admin", `${WS}/members`);
    await page.getByText("Everyone in the workspace. Owners and admins manage it", { exact: false }).waitFor();
    const list = page.getByRole("list", { name: "Members" });
    const row = (email: string) => list.getByRole("listitem").filter({ hasText: email });
    await row(PEOPLE.admin.email).getByText("Last sign-in May 1, 2024 · 1.5 GB used · Two-step off").waitFor();
    await row(PEOPLE.admin2.email).getByText("Not signed in yet", { exact: false }).waitFor();
    await row(PEOPLE.admin2.email).getByText("Two-step on", { exact: false }).waitFor();
    // Neither the owner nor another admin can be changed by an admin.
    for (const email of [PEOPLE.owner.email, PEOPLE.admin2.email]) {
      await expect.poll(() => row(email).getByRole("combobox").count()).toBe(0);
      await expect.poll(() => row(email).getByRole("button").count()).toBe(0);
    }
    await row(PEOPLE.owner.email).getByText("owner", { exact: true }).waitFor();
    const miaRole = page.getByRole("combobox", { name: `Role of ${PEOPLE.member.email}` });
    await expect.poll(() => miaRole.locator("option").allTextContents()).toEqual(["member", "guest"]);
    await row(PEOPLE.member.email).getByRole("button", { name: "Delete account" }).waitFor();
    // A guest's account is their own: removal only.
    await row(PEOPLE.guest.email).getByRole("button", { name: "Remove" }).waitFor();
    await expect.poll(() => row(PEOPLE.guest.email).getByRole("button", { name: "Delete account" }).count()).toBe(0);
    await shoot(page, "workspace-admin-members", 900);

    refuse(run, "PATCH", `/v1/workspaces/${WS}/members/${PEOPLE.member.id}`, 503, "Roles are locked for maintenance.");
    await miaRole.selectOption("guest");
    await page.getByRole("alert").getByText("Roles are locked for maintenance.").waitFor();
    await expect.poll(() => miaRole.inputValue()).toBe("member");
    await miaRole.selectOption("guest");
    await expect.poll(() => roleOf(PEOPLE.member.email)).toBe("guest");
    await row(PEOPLE.member.email).getByRole("button", { name: "Delete account" }).waitFor({ state: "detached" });

    await row(PEOPLE.guest.email).getByRole("button", { name: "Remove" }).click();
    await row(PEOPLE.guest.email).waitFor({ state: "detached" });
    expect(roleOf(PEOPLE.guest.email)).toBeUndefined();
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("lets the owner make, change and remove admins", async () => {
    const { page } = await openWorkspace(run, "owner", `${WS}/members`);
    const amy = page.getByRole("combobox", { name: `Role of ${PEOPLE.admin2.email}` });
    await expect.poll(() => amy.locator("option").allTextContents()).toEqual(["admin", "member", "guest"]);
    await expect.poll(() => amy.inputValue()).toBe("admin");
    await page.getByRole("combobox", { name: `Role of ${PEOPLE.member.email}` }).selectOption("admin");
    await expect.poll(() => roleOf(PEOPLE.member.email)).toBe("admin");
    await page.getByRole("list", { name: "Members" }).getByRole("listitem").filter({ hasText: PEOPLE.admin2.email }).getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => roleOf(PEOPLE.admin2.email)).toBeUndefined();
  });

  it("shows members the list alone: no roles to pick, no buttons, no figures", async () => {
    const { page } = await openWorkspace(run, "member", `${WS}/members`);
    await page.getByText("Owners and admins manage the workspace; members use shared vaults; guests can only view and comment.").waitFor();
    const list = page.getByRole("list", { name: "Members" });
    await list.getByText(PEOPLE.admin2.email).waitFor();
    await expect.poll(() => list.getByRole("combobox").count()).toBe(0);
    await expect.poll(() => list.getByRole("button").count()).toBe(0);
    await expect.poll(() => list.getByText("used", { exact: false }).count()).toBe(0);
  });
});

describe("deleting a company account", () => {
  it("gives the person's folders and notes to an active member after the password is confirmed", async () => {
    members().push({ email: "dora@acme.test", role: "member", status: "suspended" });
    server().state.users.push({ id: "u-dora", email: "dora@acme.test", password: "x", name: "Dora" });
    const { page, errors } = await openWorkspace(run, "admin", `${WS}/members`);
    await page.getByRole("list", { name: "Members" }).getByRole("listitem").filter({ hasText: PEOPLE.member.email })
      .getByRole("button", { name: "Delete account" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete Mia's account" });
    await dialog.getByText("The account belongs to your organization.", { exact: false }).waitFor();
    const form = dialog.getByRole("form", { name: "Delete account" });
    const receiver = form.getByRole("combobox", { name: "Member who receives the folders and notes" });
    // Not Mia herself, not the guest, not Dora (suspended).
    await expect.poll(() => receiver.locator("option").allTextContents()).toEqual([
      "Choose a member…", `Olivia (${PEOPLE.owner.email})`, `Adam (${PEOPLE.admin.email})`, `Amy (${PEOPLE.admin2.email})`,
    ]);
    const submit = dialog.getByRole("button", { name: "Delete account" });
    await expect.poll(() => submit.isDisabled()).toBe(true);

    const [download] = await Promise.all([page.waitForEvent("download"), dialog.getByRole("button", { name: "Download as ZIP" }).click()]);
    expect(download.suggestedFilename()).toBe("korvel-member-export.zip");
    refuse(run, "GET", `/v1/workspaces/${WS}/members/${PEOPLE.member.id}/export`, 500, "Exports are broken.");
    await dialog.getByRole("button", { name: "Download as ZIP" }).click();
    await dialog.getByRole("alert").getByText("Something went wrong. Please try again.").waitFor();

    await receiver.selectOption({ label: `Amy (${PEOPLE.admin2.email})` });
    await submit.click();
    await confirmStepUp(page, PEOPLE.admin.password);
    await dialog.getByText("Mia's account is deleted. Their vaults moved: Mia's notes.").waitFor();
    await shoot(page, "workspace-delete-account-done", 800);
    const sent = requests(run.stack, "POST", `/v1/workspaces/${WS}/members/${PEOPLE.member.id}/delete-account`).map((r) => JSON.parse(r.body));
    expect(sent).toEqual([{ transfer_to: PEOPLE.admin2.id }, { transfer_to: PEOPLE.admin2.id }]);
    expect(server().state.vaults.find((v: { id: string }) => v.id === "personal-1").owner_id).toBe(PEOPLE.admin2.id);
    // The dialog's own "×" is named Close too; this is the button that says it.
    await dialog.getByRole("button", { name: "Close" }).filter({ hasText: "Close" }).click();
    await page.getByRole("list", { name: "Members" }).getByText(PEOPLE.member.email).waitFor({ state: "detached" });
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("deletes the folders and notes with the account when asked, sending an empty body", async () => {
    const { page } = await openWorkspace(run, "owner", `${WS}/members`);
    await page.getByRole("list", { name: "Members" }).getByRole("listitem").filter({ hasText: PEOPLE.member.email })
      .getByRole("button", { name: "Delete account" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete Mia's account" });
    await dialog.getByRole("radio", { name: "Delete them with the account" }).check();
    await expect.poll(() => dialog.getByRole("combobox", { name: "Member who receives the folders and notes" }).isDisabled()).toBe(true);
    await shoot(page, "workspace-delete-account", 800);
    await dialog.getByRole("button", { name: "Delete account" }).click();
    await confirmStepUp(page, PEOPLE.owner.password);
    await dialog.getByText("Mia's account is deleted.", { exact: true }).waitFor();
    expect(JSON.parse(requests(run.stack, "POST", `/v1/workspaces/${WS}/members/${PEOPLE.member.id}/delete-account`).at(-1)!.body)).toEqual({});
    expect(server().state.vaults.find((v: { id: string }) => v.id === "personal-1").deleted_at).toBeTruthy();
  });
});

describe("Teams", () => {
  it("lets an admin open a team, add and remove its members, create teams and delete them", async () => {
    const { page, errors } = await openWorkspace(run, "admin", `${WS}/teams`);
    const teams = page.getByRole("list", { name: "Teams" });
    const design = teams.getByRole("button", { name: "Design · 0 members" });
    await design.click();
    const picker = page.getByRole("combobox", { name: "Add to Design" });
    await expect.poll(() => picker.locator("option").count()).toBe(6);
    const add = page.getByRole("button", { name: "Add", exact: true });
    await expect.poll(() => add.isDisabled()).toBe(true);
    await picker.selectOption({ label: PEOPLE.member.email });
    await add.click();
    await teams.getByRole("button", { name: "Design · 1 members" }).waitFor();
    const inTeam = page.getByRole("list", { name: "Members of Design" });
    await inTeam.getByText(PEOPLE.member.email).waitFor();
    await expect.poll(() => picker.inputValue()).toBe("");
    await shoot(page, "workspace-admin-teams", 800);
    await inTeam.getByRole("button", { name: "Remove" }).click();
    await teams.getByRole("button", { name: "Design · 0 members" }).waitFor();

    const create = page.getByRole("button", { name: "Create team" });
    await page.getByRole("textbox", { name: "New team" }).fill("   ");
    await expect.poll(() => create.isDisabled()).toBe(true);
    refuse(run, "POST", `/v1/workspaces/${WS}/groups`, 409, "A team with that name exists.");
    await page.getByRole("textbox", { name: "New team" }).fill(" Ops ");
    await create.click();
    await page.getByRole("alert").getByText("A team with that name exists.").waitFor();
    await create.click();
    await teams.getByRole("button", { name: "Ops · 0 members" }).waitFor();
    await expect.poll(() => page.getByRole("textbox", { name: "New team" }).inputValue()).toBe("");
    await teams.getByRole("listitem").filter({ hasText: "Design" }).getByRole("button", { name: "Delete" }).click();
    await design.waitFor({ state: "detached" });
    expect(server().areas.workspacePeople.groups.map((g: { name: string }) => g.name)).toEqual(["Ops"]);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("shows members the teams and who is in them, without changes", async () => {
    server().areas.workspacePeople.groups[0].members.push(PEOPLE.guest.id);
    const { page } = await openWorkspace(run, "member", `${WS}/teams`);
    await page.getByRole("list", { name: "Teams" }).getByRole("button", { name: "Design · 1 members" }).click();
    await page.getByRole("list", { name: "Members of Design" }).getByText(PEOPLE.guest.email).waitFor();
    await expect.poll(() => page.getByRole("button", { name: /^(Delete|Remove|Add|Create team)$/ }).count()).toBe(0);
    await expect.poll(() => page.getByRole("textbox", { name: "New team" }).count()).toBe(0);
  });
});

describe("Invitations", () => {
  it("invites by e-mail and by link from the + menu, lists what is pending and revokes it", async () => {
    const { page, errors } = await openWorkspace(run, "admin", `${WS}/general`);
    await page.getByRole("main").getByRole("button", { name: "Add to Acme Inc" }).click();
    await page.getByRole("menuitem", { name: "Add member" }).click();
    await page.waitForURL((u) => u.pathname === `/w/${WS}/invitations` && u.hash === "#add");
    await pageHeading(page).getByText("Invitations").waitFor();
    const email = page.getByRole("textbox", { name: "Email" });
    await expect.poll(() => email.evaluate((el) => el === document.activeElement)).toBe(true);
    const role = page.getByRole("combobox", { name: "Role" });
    await expect.poll(() => role.locator("option").allTextContents()).toEqual(["member", "guest"]);
    await expect.poll(() => role.inputValue()).toBe("member");
    const send = page.getByRole("button", { name: "Send invitation" });
    await email.fill("new.person");
    await expect.poll(() => send.isDisabled()).toBe(true);

    refuse(run, "POST", `/v1/workspaces/${WS}/invitations`, 503, "Too many invitations today.");
    await email.fill(" new.person@else.test ");
    await send.click();
    await page.getByRole("alert").getByText("Too many invitations today.").waitFor();
    // The form keeps what was typed (an e-mail field drops the blanks round it by itself).
    await expect.poll(() => email.inputValue()).toBe("new.person@else.test");
    await send.click();
    await expect.poll(() => email.inputValue()).toBe("");
    const pending = page.getByRole("list", { name: "Pending invitations" });
    await pending.getByText(/^new\.person@else\.test · member · until /).waitFor();

    await role.selectOption("guest");
    await page.getByRole("button", { name: "Create link" }).click();
    const shared = page.getByRole("status").filter({ hasText: "Share this link:" });
    await shared.waitFor();
    const link = (await shared.locator("code").textContent())!;
    expect(link).toMatch(new RegExp(`^${run.stack.web.url}/invite\\?token=\\w+$`));
    await pending.getByText(/^Link · guest · until /).waitFor();
    expect(JSON.parse(requests(run.stack, "POST", `/v1/workspaces/${WS}/invitations`).at(-1)!.body)).toEqual({ role: "guest" });
    await shoot(page, "workspace-admin-invitations", 900);

    await pending.getByRole("listitem").filter({ hasText: "new.person@else.test" }).getByRole("button", { name: "Revoke" }).click();
    await pending.getByText(/^new\.person/).waitFor({ state: "detached" });
    await expect.poll(() => pending.getByRole("listitem").count()).toBe(1);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("offers the owner admin invitations, and hides the section from members", async () => {
    const owner = await openWorkspace(run, "owner", `${WS}/invitations`);
    await expect.poll(() => owner.page.getByRole("combobox", { name: "Role" }).locator("option").allTextContents()).toEqual(["admin", "member", "guest"]);
    await owner.page.close();
    await run.context.clearCookies();
    const { page } = await openWorkspace(run, "member", `${WS}/invitations`);
    await expect.poll(() => pageHeading(page).textContent()).toBe("General");
    await expect.poll(() => menu(page).getByRole("link", { name: "Invitations" }).count()).toBe(0);
  });
});
