// The vault settings dialog in chromium against the test server: the name and folder settings, and
// for a workspace vault's admin its sharing, private and limited folders, knowledge base and export;
// what a member and a folder on this computer see instead.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { MINE, PEOPLE, TEAM, openDialog, openTools, pageErrors, shot, toolsRun, toolsState, vaultText } from "./toolsPage";

const run = toolsRun(() =>
  toolsState({
    grants: [{ id: "gr-design", vault_id: TEAM, principal_type: "group", principal_id: "g-design", access: "comment", folder: "Specs" }],
    restrictions: [{ vault_id: TEAM, folder: "Journal", private: true, owner_email: PEOPLE.max.email }, { vault_id: TEAM, folder: "Board", private: false }],
    kb: { vaults: { [TEAM]: { documents: 12, chunks: 40, pending: 2, failures: [{ path: "big.pdf", error: "too large to index" }] } } },
  }),
);

const dialogOf = (page: import("playwright-core").Page) => page.getByRole("dialog", { name: "Vault settings" });

describe("vault settings", () => {
  it("renames the vault and saves the folder settings; a refused name keeps the dialog and the file unwritten", async () => {
    const { page, errors } = await openTools(run, PEOPLE.ada);
    await openDialog(page, { kind: "vault-settings" });
    const dialog = dialogOf(page);
    const name = dialog.getByRole("textbox", { name: "Vault name" });
    await expect.poll(() => name.inputValue()).toBe("Team notes");
    await name.fill("   ");
    const daily = dialog.getByRole("textbox", { name: "Daily notes folder" });
    await daily.fill("");
    await daily.pressSequentially("//Journal/2026");
    await expect.poll(() => daily.inputValue()).toBe("Journal/2026");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByText("Give the vault a name of 1 to 100 characters.").waitFor();
    expect(await vaultText(page, ".korvel/settings.json")).toBeUndefined();

    await name.fill("Team handbook");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(JSON.parse((await vaultText(page, ".korvel/settings.json"))!)).toEqual({ dailyFolder: "Journal/2026", templatesFolder: "Templates", attachmentsFolder: "Attachments" });
    expect((run.api.server.state.vaults as { id: string; name: string }[]).find((v) => v.id === TEAM)!.name).toBe("Team handbook");
    expect(pageErrors(errors)).toEqual([]);
  });

  it("lets an admin share the vault, remove a grant and open a limited or private folder to the vault again", async () => {
    const { page, errors } = await openTools(run, PEOPLE.ada);
    await openDialog(page, { kind: "vault-settings" });
    const dialog = dialogOf(page);
    const shared = dialog.getByRole("list", { name: "Shared with" });
    await shared.getByText("Team Design · comment · Specs/").waitFor();
    const form = dialog.getByRole("form", { name: "Share" });
    const share = form.getByRole("button", { name: "Share" });
    await expect.poll(() => share.isDisabled()).toBe(true);
    // Owners and admins open everything already: only the member and the guest are offered.
    const people = await form.getByLabel("Person or team").locator("option").allTextContents();
    expect(people).toEqual(["Choose", "max@example.com", "gus@example.com", "Team Design"]);
    await form.getByLabel("Person or team").selectOption({ label: "max@example.com" });
    await form.getByLabel("Access").selectOption({ label: "write" });
    await form.getByRole("textbox", { name: "Folder or note (optional)" }).fill("  Plans ");
    await share.click();
    await shared.getByText("max@example.com · write · Plans/").waitFor();
    await expect.poll(() => form.getByRole("textbox", { name: "Folder or note (optional)" }).inputValue()).toBe("");

    const limited = dialog.getByRole("list", { name: "Private and limited folders" });
    await limited.getByText("Journal · Private").waitFor();
    await shot(page, "vault-settings-admin");
    await shared.getByRole("listitem").filter({ hasText: "Team Design" }).getByRole("button", { name: "Remove" }).click();
    await shared.getByText("Team Design · comment · Specs/").waitFor({ state: "detached" });
    await limited.getByRole("listitem").filter({ hasText: "Board" }).getByRole("button", { name: "Open to the vault" }).click();
    await limited.getByText("Board · Limited").waitFor({ state: "detached" });
    await limited.getByRole("listitem").filter({ hasText: "Journal" }).getByRole("button", { name: "Make shared again" }).click();
    await dialog.getByRole("list", { name: "Private and limited folders" }).waitFor({ state: "detached" });
    expect(run.api.server.areas.vaultAccess.restrictions).toEqual([]);
    expect(pageErrors(errors)).toEqual([]);
  });

  it("shows the knowledge base's status and saves its settings, polling while files wait", async () => {
    const { page } = await openTools(run, PEOPLE.ada);
    await page.clock.install();
    await openDialog(page, { kind: "vault-settings" });
    const dialog = dialogOf(page);
    const status = dialog.getByRole("status", { name: "Index status" });
    await status.getByText("12 files, 40 passages indexed; 2 waiting.").waitFor();
    // Asked again every 3 seconds until nothing waits.
    await page.clock.fastForward(3_000);
    await status.getByText("12 files, 40 passages indexed; 1 waiting.").waitFor();
    await page.clock.fastForward(3_000);
    await status.getByText("12 files, 40 passages indexed.").waitFor();
    await page.clock.fastForward(3_000);
    expect(run.api.server.log.filter((r: { path: string }) => r.path.endsWith("/kb/status")).length).toBe(3);
    await dialog.getByRole("list", { name: "Files not indexed" }).getByText("big.pdf: too large to index").waitFor();

    const form = dialog.getByRole("form", { name: "Leave a folder out" });
    await expect.poll(() => form.getByRole("button", { name: "Leave out" }).isDisabled()).toBe(true);
    await form.getByRole("textbox", { name: "Folder" }).fill("  Private ");
    await form.getByRole("button", { name: "Leave out" }).click();
    const excluded = dialog.getByRole("list", { name: "Folders left out" });
    await excluded.getByText("Private/").waitFor();
    await expect.poll(() => form.getByRole("textbox", { name: "Folder" }).inputValue()).toBe("");
    const drive = dialog.getByRole("switch", { name: "Leave Google Drive references out" });
    await drive.click();
    await expect.poll(() => drive.getAttribute("aria-checked")).toBe("true");
    expect(run.api.server.areas.kb.vaults[TEAM].exclude_drive).toBe(true);
    expect(run.api.server.areas.kb.vaults[TEAM].excluded_folders).toEqual(["Private"]);
    await shot(page, "vault-settings-kb");
    await excluded.getByRole("button", { name: "Include" }).click();
    await excluded.waitFor({ state: "detached" });

    await dialog.getByRole("button", { name: "Index again" }).click();
    await status.getByText(/waiting\.$/).waitFor();
  });

  it("downloads the whole vault as a zip named by the server", async () => {
    run.api.server.serverWrite({ vault_id: TEAM, path: "Plan.md", content: "# Plan" });
    const { page } = await openTools(run, PEOPLE.max);
    await openDialog(page, { kind: "vault-settings" });
    const download = page.waitForEvent("download");
    await dialogOf(page).getByRole("button", { name: "Download vault" }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe("Team notes.zip");
    expect(readFileSync(await file.path()).includes("# Plan")).toBe(true);
  });

  it("shows a member neither sharing, nor private folders, nor the knowledge base", async () => {
    const { page, errors } = await openTools(run, PEOPLE.max);
    await openDialog(page, { kind: "vault-settings" });
    const dialog = dialogOf(page);
    await dialog.getByRole("heading", { name: "Export" }).waitFor();
    // The refused requests have been answered by now.
    await expect.poll(() => run.api.server.log.filter((r: { path: string }) => r.path.endsWith("/kb/settings")).length).toBe(1);
    await expect.poll(() => dialog.getByRole("heading", { name: "Sharing" }).count()).toBe(0);
    await expect.poll(() => dialog.getByRole("heading", { name: "Private and limited folders" }).count()).toBe(0);
    await expect.poll(() => dialog.getByRole("heading", { name: "Knowledge base" }).count()).toBe(0);
    await shot(page, "vault-settings-member");
    expect(pageErrors(errors)).toEqual([]);
  });

  it("shows a folder on this computer its three folders and the buttons only", async () => {
    const { page } = await openTools(run, PEOPLE.olive, MINE, { local: true });
    await openDialog(page, { kind: "vault-settings" });
    const dialog = dialogOf(page);
    await dialog.getByRole("textbox", { name: "Attachments folder" }).waitFor();
    await expect.poll(() => dialog.getByRole("textbox").count()).toBe(3);
    await expect.poll(() => dialog.getByRole("heading").allTextContents()).toEqual(["Vault settings"]);
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await vaultText(page, ".korvel/settings.json")).toBe('{\n  "dailyFolder": "Daily notes",\n  "templatesFolder": "Templates",\n  "attachmentsFolder": "Attachments"\n}\n');
  });
});
