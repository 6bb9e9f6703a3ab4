// The team workspace's settings page in the web build against the test server: the frame and the
// settings menu by role, General (rename, transfer, delete, leave) and Shared vaults.
import { describe, expect, it } from "vitest";
import { accountRun, pathOf, requests } from "./accountPages";
import { pageHeading, scriptErrors, shoot } from "./settingsPages";
import { HANDBOOK, menu, openWorkspace, PEOPLE, refuse, WS, WS2, workspaceState } from "./workspaceSettingsPages";

const run = accountRun(workspaceState);
const server = () => run.stack.api.server;
const workspace = (id = WS) => server().areas.workspaces.list.find((w: { id: string }) => w.id === id);

describe("the page frame and the settings menu", () => {
  it("shows a guest only General and Shared vaults, without a + menu, whatever section the address asks for", async () => {
    const { page, errors } = await openWorkspace(run, "guest", `${WS}/members`);
    await expect.poll(() => pageHeading(page).textContent()).toBe("General");
    expect(pathOf(page)).toBe(`/w/${WS}/members`);
    await page.getByText("your role: guest").waitFor();
    await expect.poll(() => page.title()).toBe("Acme Inc · Korvel");
    const nav = menu(page);
    await nav.getByRole("link", { name: "Shared vaults" }).waitFor();
    await expect.poll(() => nav.getByRole("link", { name: "General" }).getAttribute("aria-current")).toBe("page");
    for (const hidden of ["Members", "Teams", "Invitations", "Email domains", "Single sign-on", "Provisioning (SCIM)", "Security policy", "Audit log"]) {
      await expect.poll(() => nav.getByRole("link", { name: hidden, exact: true }).count()).toBe(0);
    }
    // One workspace: no list of workspaces, and the workspace's own row is never the current page.
    await expect.poll(() => nav.getByRole("heading", { name: "Workspaces" }).count()).toBe(0);
    await expect.poll(() => nav.getByRole("link", { name: "Acme Inc" }).getAttribute("aria-current")).toBe(null);
    await expect.poll(() => page.getByRole("button", { name: "Add to Acme Inc" }).count()).toBe(0);
    await page.getByRole("button", { name: "Leave workspace" }).waitFor();
    await expect.poll(() => page.getByRole("textbox", { name: "Name" }).count()).toBe(0);
    await shoot(page, "workspace-guest-general", 800);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("gives a member the people sections and a + menu with only Add vault", async () => {
    const { page } = await openWorkspace(run, "member", WS);
    await pageHeading(page).getByText("General").waitFor();
    const nav = menu(page);
    await nav.getByRole("link", { name: "Teams" }).waitFor();
    for (const hidden of ["Invitations", "Email domains", "Audit log"]) await expect.poll(() => nav.getByRole("link", { name: hidden }).count()).toBe(0);
    await nav.getByRole("heading", { name: "People" }).waitFor();
    await expect.poll(() => nav.getByRole("link", { name: "General" }).getAttribute("aria-current")).toBe("page");
    await page.getByRole("main").getByRole("button", { name: "Add to Acme Inc" }).click();
    await page.getByRole("menuitem", { name: "Add vault" }).waitFor();
    await expect.poll(() => page.getByRole("menuitem", { name: "Add member" }).count()).toBe(0);
    await page.getByRole("menuitem", { name: "Add vault" }).click();
    await page.waitForURL((u) => u.pathname === `/w/${WS}/vaults` && u.hash === "#add");
    // The section opened to add puts the focus in its field.
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.labels?.[0]?.textContent)).toBe("New shared vault");
  });

  it("lists every workspace when there are several, and the open one's sections; the account page shows the first one's", async () => {
    const { page, errors } = await openWorkspace(run, "admin", `${WS2}/teams`);
    const nav = menu(page);
    await nav.getByRole("heading", { name: "Workspaces" }).waitFor();
    await expect.poll(() => nav.getByRole("link", { name: "Beta Labs" }).first().getAttribute("aria-current")).toBe("page");
    await expect.poll(() => nav.getByRole("link", { name: "Acme Inc" }).getAttribute("aria-current")).toBe(null);
    // A member of Beta Labs: its sections, not Acme's admin ones.
    await expect.poll(() => nav.getByRole("link", { name: "Teams" }).getAttribute("aria-current")).toBe("page");
    await expect.poll(() => nav.getByRole("link", { name: "Audit log" }).count()).toBe(0);
    await page.getByText("your role: member").waitFor();
    await shoot(page, "workspace-two-workspaces", 800);

    await page.goto(run.stack.web.url + "/settings/profile");
    await nav.getByRole("link", { name: "Audit log" }).waitFor();
    await expect.poll(() => nav.getByRole("link", { name: "Profile" }).getAttribute("aria-current")).toBe("page");
    await expect.poll(() => nav.getByRole("link", { name: "General" }).getAttribute("aria-current")).toBe(null);
    await nav.getByRole("link", { name: "Security policy" }).click();
    await page.waitForURL((u) => u.pathname === `/w/${WS}/policy`);
    await pageHeading(page).getByText("Security policy").waitFor();
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("puts the sections in a row of tabs on a narrow screen", async () => {
    const { page } = await openWorkspace(run, "member", `${WS}/teams`);
    await page.setViewportSize({ width: 600, height: 800 });
    const tabs = page.getByRole("navigation", { name: "Workspace sections" });
    await tabs.waitFor();
    await expect.poll(() => tabs.getByRole("link").allTextContents()).toEqual(["General", "Shared vaults", "Members", "Teams"]);
    await expect.poll(() => tabs.getByRole("link", { name: "Teams" }).getAttribute("aria-current")).toBe("page");
    await tabs.getByRole("link", { name: "Members" }).click();
    await pageHeading(page).getByText("Members").waitFor();
    await shoot(page, "workspace-narrow", 800);
  });

  it("shows only the error for a workspace the person is not in", async () => {
    const { page } = await openWorkspace(run, "outsider", `${WS}/general`).catch(async () => {
      throw new Error("the page did not open");
    });
    await page.getByRole("alert").getByText("No such workspace.").waitFor();
    await expect.poll(() => pageHeading(page).count()).toBe(0);
    await expect.poll(() => page.getByRole("button").filter({ hasText: "Leave workspace" }).count()).toBe(0);
  });

  it("shows the security policy's block above every section", async () => {
    workspace().policy_block = "policy_sso_required";
    const { page } = await openWorkspace(run, "member", `${WS}/members`);
    const block = page.getByRole("alert").getByText("This workspace requires single sign-on. Sign out, then choose “Sign in with SSO”.");
    await block.waitFor();
    await menu(page).getByRole("link", { name: "Shared vaults" }).click();
    await block.waitFor();
  });

  it("scrolls the open section's row into clear view in a short menu", async () => {
    const { page } = await openWorkspace(run, "admin", `${WS}/invitations`);
    await page.setViewportSize({ width: 1280, height: 420 });
    await page.reload();
    const row = menu(page).getByRole("link", { name: "Invitations" });
    await row.waitFor();
    const box = await menu(page).boundingBox();
    await expect.poll(async () => {
      const r = await row.boundingBox();
      return !!r && !!box && r.y >= box.y + 32 && r.y + r.height <= box.y + box.height - 32;
    }).toBe(true);
  });
});

describe("General", () => {
  it("lets the owner rename, transfer to an admin or member, and delete after a question", async () => {
    const { page, errors } = await openWorkspace(run, "owner", `${WS}/general`);
    const name = page.getByRole("textbox", { name: "Name" });
    const rename = page.getByRole("button", { name: "Rename" });
    await expect.poll(() => name.inputValue()).toBe("Acme Inc");
    await expect.poll(() => rename.isDisabled()).toBe(true);
    await name.fill("   ");
    await expect.poll(() => rename.isDisabled()).toBe(true);
    await name.fill("  Acme Corporation ");
    await rename.click();
    await page.getByText("Acme Corporation", { exact: true }).first().waitFor();
    expect(workspace().name).toBe("Acme Corporation");
    await expect.poll(() => page.title()).toBe("Acme Corporation · Korvel");
    await expect.poll(() => name.inputValue()).toBe("Acme Corporation");
    await expect.poll(() => page.getByRole("button", { name: "Leave workspace" }).count()).toBe(0);

    const transferTo = page.getByRole("combobox", { name: "Transfer ownership to" });
    await expect.poll(() => transferTo.locator("option").allTextContents()).toEqual(["Choose a member", PEOPLE.admin.email, PEOPLE.admin2.email, PEOPLE.member.email]);
    await expect.poll(() => page.getByRole("button", { name: "Transfer" }).isDisabled()).toBe(true);
    await shoot(page, "workspace-owner-general", 900);

    page.once("dialog", (d) => {
      expect(d.message()).toBe("Delete Acme Corporation? Its shared vaults are deleted too.");
      void d.dismiss();
    });
    await page.getByRole("button", { name: "Delete workspace" }).click();
    await expect.poll(() => requests(run.stack, "DELETE", `/v1/workspaces/${WS}`).length).toBe(0);
    page.once("dialog", (d) => void d.accept());
    await page.getByRole("button", { name: "Delete workspace" }).click();
    await page.waitForURL((u) => u.pathname === "/");
    expect(workspace().deleted_at).toBeTruthy();
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("hands the workspace over and shows the owner's new role at once", async () => {
    const { page } = await openWorkspace(run, "owner", `${WS}/general`);
    await page.getByRole("combobox", { name: "Transfer ownership to" }).selectOption({ label: PEOPLE.member.email });
    await page.getByRole("button", { name: "Transfer" }).click();
    await page.getByText("your role: admin").waitFor();
    await page.getByRole("button", { name: "Leave workspace" }).waitFor();
    await expect.poll(() => page.getByRole("button", { name: "Delete workspace" }).count()).toBe(0);
    expect(workspace().members.find((m: { email: string }) => m.email === PEOPLE.member.email).role).toBe("owner");
  });

  it("gives an admin renaming and leaving, and shows a refusal in red", async () => {
    const { page } = await openWorkspace(run, "admin", `${WS}/general`);
    await page.getByRole("textbox", { name: "Name" }).waitFor();
    await expect.poll(() => page.getByRole("combobox", { name: "Transfer ownership to" }).count()).toBe(0);
    await expect.poll(() => page.getByRole("button", { name: "Delete workspace" }).count()).toBe(0);
    // Demoted meanwhile: the server refuses, and the page says so and keeps the typed name.
    workspace().members.find((m: { email: string }) => m.email === PEOPLE.admin.email).role = "member";
    await page.getByRole("textbox", { name: "Name" }).fill("Mine now");
    await page.getByRole("button", { name: "Rename" }).click();
    await page.getByRole("alert").getByText("Only owners and admins can do this.").waitFor();
    await expect.poll(() => page.getByRole("textbox", { name: "Name" }).inputValue()).toBe("Mine now");
    expect(workspace().name).toBe("Acme Inc");

    await page.getByRole("button", { name: "Leave workspace" }).click();
    await page.waitForURL((u) => u.pathname === "/");
    expect(workspace().members.some((m: { email: string }) => m.email === PEOPLE.admin.email)).toBe(false);
  });
});

describe("Shared vaults", () => {
  it("lists the workspace's vaults and lets a member create one, which then opens", async () => {
    const { page, errors } = await openWorkspace(run, "member", `${WS}/vaults`);
    const list = page.getByRole("list", { name: "Shared vaults" });
    await list.getByRole("link", { name: "Handbook" }).waitFor();
    await expect.poll(() => list.getByRole("link", { name: "Mia's notes" }).count()).toBe(0);
    const create = page.getByRole("button", { name: "Create" });
    await page.getByRole("textbox", { name: "New shared vault" }).fill("  ");
    await expect.poll(() => create.isDisabled()).toBe(true);
    refuse(run, "POST", "/v1/vaults", 503, "Vaults cannot be made just now.");
    await page.getByRole("textbox", { name: "New shared vault" }).fill(" Roadmap ");
    await create.click();
    await page.getByText("Vaults cannot be made just now.").waitFor();
    await expect.poll(() => page.getByRole("textbox", { name: "New shared vault" }).inputValue()).toBe(" Roadmap ");
    await shoot(page, "workspace-member-vaults", 800);
    await create.click();
    const made = () => server().state.vaults.find((v: { name: string }) => v.name === "Roadmap");
    await expect.poll(() => made()?.workspace_id).toBe(WS);
    await page.waitForURL((u) => u.pathname.startsWith(`/vault/${made().id}`) || u.pathname.startsWith("/local/"));
    expect(scriptErrors(errors).filter((e) => !e.includes("vault"))).toEqual([]);
  });

  it("shows a guest the list without the field, and says when there are none", async () => {
    server().state.vaults = server().state.vaults.filter((v: { id: string }) => v.id !== HANDBOOK);
    const { page } = await openWorkspace(run, "guest", `${WS}/vaults`);
    await page.getByText("No shared vaults yet.").waitFor();
    await expect.poll(() => page.getByRole("textbox", { name: "New shared vault" }).count()).toBe(0);
  });
});
