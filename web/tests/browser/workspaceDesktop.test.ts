// The vault workspace in the desktop build: a folder vault opened through a fake of the program's
// file, watch and index commands (files kept in the test), and an account vault opened as the folder
// that mirrors it. What the page writes is checked in the fake folder, as the real program would find
// it on disk.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, startStack, type Stack } from "./harness";
import { emitToPage, fileText, folderOf, openDesktop, until, vault, type Native, type OpenedDesktop } from "./desktopNative";
import { screenshotPath } from "./accountPages";

const ADA = { email: "ada@example.com", password: "correct horse battery", name: "Ada" };
const TEAM_VAULT = "6c3e4d5f-7a8b-4c9d-8e0f-1a2b3c4d5e6f";
const OLD_VAULT = "0f1e2d3c-4b5a-4978-8675-6a5b4c3d2e1f";

let browser: Browser;
let stack: Stack;

beforeAll(async () => {
  browser = await launchBrowser();
  stack = await startStack("desktop", { users: [ADA], vaults: [{ id: TEAM_VAULT, name: "Plans" }, { id: OLD_VAULT, name: "Old plans" }] });
  stack.api.server.serverWrite({ vault_id: TEAM_VAULT, path: "Projects/My Plan.md", content: "# My Plan\n\nFrom the server.\n" });
});

afterAll(async () => {
  await browser?.close();
  await stack?.close();
});

async function open(hash: string, arrange: Partial<Native>): Promise<OpenedDesktop> {
  const page = await (await browser.newContext({ viewport: { width: 1200, height: 760 } })).newPage();
  page.setDefaultTimeout(10_000);
  return openDesktop(page, stack.web.url, hash, arrange);
}

async function signIn(): Promise<string> {
  const res = await fetch(stack.api.url + "/v1/auth/login", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: ADA.email, password: ADA.password, device: { platform: "web", name: "test" } }),
  });
  return ((await res.json()) as { refresh_token: string }).refresh_token;
}

const hashOf = (page: Page) => decodeURIComponent(new URL(page.url()).hash);
const tree = (page: Page) => page.getByRole("tree", { name: "Files" });
const row = (page: Page, name: string) => tree(page).getByRole("treeitem", { name, exact: true });
const title = (page: Page) => page.locator('[role="tabpanel"]:not([hidden])').getByRole("textbox", { name: "Note title" });

describe("a folder vault", () => {
  it("lists the folder, writes what is typed into it, searches its index, renames on disk and stops watching on leaving", async () => {
    const notes = vault("Notes");
    const folders = {
      [notes.id]: folderOf({ "Welcome.md": "# Welcome\n\nStart here.\n", "Projects/Plan.md": "# Plan\n\nShip the [[Welcome]] page.\n", ".korvel/settings.json": "{}" }),
    };
    const { page, native, errors } = await open(`#/local/${notes.id}/Welcome`, { vaults: [notes], folders });
    await tree(page).waitFor();
    await expect.poll(() => title(page).inputValue()).toBe("Welcome");
    expect(native.watching).toEqual([notes.id]);
    expect(await page.title()).toBe("Welcome · Korvel");
    await page.screenshot({ path: screenshotPath("workspace-desktop-open") });

    await page.getByRole("textbox", { name: "Note Welcome" }).click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("Typed on the desktop.");
    await until(() => fileText(native.folders[notes.id], "Welcome.md") === "# Welcome\n\nStart here.\nTyped on the desktop.", "the note written to the folder");

    // Search asks the folder's on-disk index.
    await page.getByRole("searchbox", { name: "Search notes" }).fill("ship");
    const results = page.getByRole("list", { name: "Search results" });
    await results.getByRole("button", { name: /^Plan/ }).click();
    await expect.poll(() => title(page).inputValue()).toBe("Plan");
    const searched = native.calls.filter((c) => c.command === "index_search").map((c) => c.args);
    expect(searched).toContainEqual({ id: notes.id, query: "ship", limit: 50 });
    await expect.poll(() => hashOf(page)).toBe(`#/local/${notes.id}/Projects/Plan`);

    // Renaming in the title field renames the file in the folder.
    await title(page).fill("Roadmap");
    await title(page).press("Enter");
    await until(() => native.folders[notes.id]!.has("Projects/Roadmap.md") && !native.folders[notes.id]!.has("Projects/Plan.md"), "the file renamed in the folder");
    await expect.poll(() => hashOf(page)).toBe(`#/local/${notes.id}/Projects/Roadmap`);

    await page.evaluate(() => (location.hash = "#/local"));
    await page.getByRole("heading", { name: "Vaults on this computer" }).waitFor();
    await until(() => native.watching.length === 0, "the folder no longer watched");
    expect(errors).toEqual([]);
  });

  it("moves a note by dragging it onto a folder, opens notes from the tree by keyboard, and shows the open note's backlinks and outline", async () => {
    const notes = vault("Notes");
    const folders = { [notes.id]: folderOf({ "Welcome.md": "# Welcome\n\n## Start\n", "Projects/Plan.md": "# Plan\n\nShip the [[Welcome]] page.\n" }) };
    const { page, native, errors } = await open(`#/local/${notes.id}`, { vaults: [notes], folders });
    await row(page, "Projects").waitFor();
    const from = (await row(page, "Welcome").boundingBox())!;
    const to = (await row(page, "Projects").boundingBox())!;
    await page.mouse.move(from.x + 20, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + 30, to.y + to.height / 2, { steps: 5 });
    await page.getByText("Move to “Projects”").waitFor();
    await page.mouse.up();
    await until(() => native.folders[notes.id]!.has("Projects/Welcome.md") && !native.folders[notes.id]!.has("Welcome.md"), "the note moved in the folder");

    // The tree's one tab stop, then Down and Enter: the note opens with its text focused.
    await row(page, "Projects").focus();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Note Welcome");
    const backlinks = page.getByRole("list", { name: "Backlinks" });
    // The link index follows the move a moment later.
    await expect.poll(() => backlinks.getByRole("button").allInnerTexts()).toEqual(["Plan\nShip the [[Welcome]] page."]);
    await page.getByRole("tab", { name: "Outline" }).click();
    await expect.poll(() => page.getByRole("list", { name: "Outline" }).getByRole("button").allInnerTexts()).toEqual(["Welcome", "Start"]);
    expect(errors).toEqual([]);
  });

  it("shows a file that another program dropped into the folder once the program reports the change", async () => {
    const notes = vault("Notes");
    const { page, native, errors } = await open(`#/local/${notes.id}`, { vaults: [notes], folders: { [notes.id]: folderOf({ "a.md": "a\n" }) } });
    await row(page, "a").waitFor();
    native.folders[notes.id]!.set("Dropped.md", { bytes: new TextEncoder().encode("from elsewhere\n"), mtimeMs: Date.now() });
    await emitToPage(page, "korvel://vault-changed", notes.id);
    await row(page, "Dropped").waitFor();
    expect(errors).toEqual([]);
  });

  it("makes no claim of syncing a folder that has no server, and Sync now says so", async () => {
    const notes = vault("Notes");
    const { page, errors } = await open(`#/local/${notes.id}`, { vaults: [notes], folders: { [notes.id]: folderOf({ "a.md": "a\n" }) } });
    await row(page, "a").waitFor();
    const status = page.getByRole("status").filter({ hasText: "On this computer" });
    await status.waitFor();
    expect(await status.getAttribute("title")).toBe("This vault is kept in a folder on this computer and is not synced.");
    expect(await page.getByText("All changes synced").count()).toBe(0);
    await page.keyboard.press("Control+p");
    await page.keyboard.type("Sync now");
    await page.keyboard.press("Enter");
    await page.getByRole("status").getByText("This vault is not synced: it is kept only in its folder on this computer.").waitFor();
    await page.screenshot({ path: screenshotPath("workspace-desktop-not-synced") });
    expect(errors).toEqual([]);
  });

  it("says when the vault is no longer on the list, with the way back", async () => {
    const { page, errors } = await open("#/local/00000000-0000-4000-8000-999999999999/Note", { vaults: [vault("Other")] });
    await page.getByText("This vault is no longer on the list.").waitFor();
    await page.getByRole("link", { name: "Back to local vaults" }).click();
    await page.getByRole("heading", { name: "Vaults on this computer" }).waitFor();
    expect(errors).toEqual([]);
  });

  it("says why a folder that cannot be read does not open, and offers going back or taking it off the list", async () => {
    const elsewhere = vault("Elsewhere", false);
    const { page, native, errors } = await open(`#/local/${elsewhere.id}`, {
      vaults: [elsewhere],
      broken: { vault_fs_list: "not a folder" },
    });
    const screen = page.locator('main[data-page="local-vault"]');
    await screen.getByText("not a folder").waitFor();
    await screen.getByRole("heading", { name: "Elsewhere" }).waitFor();
    expect(await page.getByText("Loading vault…").count()).toBe(0);
    await screen.getByRole("link", { name: "Back to local vaults" }).waitFor();
    await page.screenshot({ path: screenshotPath("workspace-desktop-unreadable-folder") });
    await screen.getByRole("button", { name: "Remove Elsewhere from the list" }).click();
    await page.getByRole("heading", { name: "Vaults on this computer" }).waitFor();
    expect(native.vaults).toEqual([]);
    // A folder of the managed vaults folder is that folder: it cannot leave the list.
    const managed = vault("Managed");
    const second = await open(`#/local/${managed.id}`, { vaults: [managed], broken: { vault_fs_list: "not a folder" } });
    await second.page.getByText("not a folder").waitFor();
    expect(await second.page.getByRole("button", { name: /^Remove/ }).count()).toBe(0);
    expect([...errors, ...second.errors]).toEqual([]);
  });

  it("installs the command line tool from the foot of the sidebar, and opens the vault's MCP set-up from Tools", async () => {
    const notes = vault("Notes");
    const { page, native, errors } = await open(`#/local/${notes.id}`, { vaults: [notes], folders: { [notes.id]: folderOf({ "a.md": "a\n" }) } });
    await page.getByRole("button", { name: "Command line tool" }).click();
    await until(() => native.dialogs.length === 1, "the message about the command line tool");
    expect(native.dialogs[0]).toBe("Installed. After your next login, terminals find the command; check it with:\n\nkorvel --version");
    // A click while it is open by hover keeps it open, also when the pointer moves away (or the page
    // moves the row from under it).
    const tools = page.getByRole("button", { name: "Tools" });
    await tools.hover();
    const menu = page.getByRole("menu");
    await menu.getByRole("menuitem").first().waitFor();
    await tools.click();
    await page.mouse.move(900, 600);
    await page.waitForTimeout(400);
    await expect.poll(() => menu.isVisible()).toBe(true);
    // The tools in their order; those whose dialog comes with another part of the app once it is there.
    const all = [
      "Import notes (Obsidian, Notion, Markdown)", "Insert from Google Drive", "Insert template", "New note from template…",
      "Save as template", "New canvas", "Open graph view", "MCP (connect AI tools)",
    ];
    const shown = await menu.getByRole("menuitem").allInnerTexts();
    expect(shown).toEqual(all.filter((tool) => shown.includes(tool)));
    expect(shown).toEqual(expect.arrayContaining(all.slice(2)));
    // With no note open, the tools that need one are unavailable.
    await expect.poll(() => menu.getByRole("menuitem", { name: "Insert template" }).getAttribute("aria-disabled")).toBe("true");
    await page.screenshot({ path: screenshotPath("workspace-desktop-tools") });
    await menu.getByRole("menuitem", { name: "MCP (connect AI tools)" }).click();
    await page.getByRole("dialog", { name: "MCP (connect AI tools)" }).waitFor();
    await page.getByRole("dialog").getByRole("link", { name: "All MCP settings" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });

    // Opened by the pointer alone, the menu goes a moment after the pointer left it.
    await page.getByRole("button", { name: "Tools" }).hover();
    await menu.getByRole("menuitem").first().waitFor();
    await page.mouse.move(900, 600);
    await menu.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Tools" }).click();
    await menu.getByRole("menuitem", { name: "Open graph view" }).click();
    await page.getByRole("tab", { name: "Graph view" }).waitFor();
    await page.getByRole("img", { name: /^Graph of 1 note and 0 links\./ }).waitFor();
    expect(errors).toEqual([]);
  });
});

describe("a linked folder whose first sync fails", () => {
  const NOBODYS = "9d9d9d9d-0000-4000-8000-000000000001";
  const refuseSync = (fault: Record<string, unknown>) => stack.api.server.faults.push({ path: `/v1/vaults/${TEAM_VAULT}/*`, times: -1, ...fault });
  afterAll(() => void (stack.api.server.faults.length = 0));

  it.each([
    { name: "no access", remoteId: NOBODYS, fault: null, says: "No such vault." },
    {
      name: "a refusal",
      remoteId: TEAM_VAULT,
      fault: { status: 503, contentType: "application/problem+json", body: { title: "Unavailable", status: 503, detail: "Sync is paused for maintenance." } },
      says: "Sync is paused for maintenance.",
    },
    { name: "no network", remoteId: TEAM_VAULT, fault: { action: "drop" }, says: "Offline: changes are kept and will sync" },
  ])("says so for $name, with the way back", async ({ name, remoteId, fault, says }) => {
    stack.api.server.faults.length = 0;
    if (fault) refuseSync(fault);
    const linked = vault("Linked", true, remoteId);
    const { page, errors } = await open(`#/local/${linked.id}`, { vaults: [linked], secret: await signIn() });
    const screen = page.locator('main[data-page="local-vault"]');
    await screen.getByText(says).waitFor();
    await screen.getByRole("heading", { name: "Linked" }).waitFor();
    await screen.getByRole("link", { name: "Back to local vaults" }).waitFor();
    expect(await page.getByText("Syncing Linked…").count()).toBe(0);
    await page.screenshot({ path: screenshotPath(`workspace-desktop-first-sync-${name.replaceAll(" ", "-")}`) });
    stack.api.server.faults.length = 0;
    expect(errors.filter((e) => !/Failed to load resource/.test(e))).toEqual([]);
  });

  it("shows the workspace with the folder's notes to a person who is signed out, who can sign in from it", async () => {
    const linked = vault("Linked", true, TEAM_VAULT);
    const { page, errors } = await open(`#/local/${linked.id}`, { vaults: [linked], folders: { [linked.id]: folderOf({ "a.md": "a\n" }) } });
    await row(page, "a").waitFor();
    await page.getByRole("link", { name: "Sign in to sync" }).waitFor();
    expect(errors).toEqual([]);
  });
});

describe("a linked folder whose notes are deleted", () => {
  // A server vault of its own, holding one note.
  async function linkedWithOneNote(id: string) {
    stack.api.server.state.vaults.push({ id, name: "Scratch" });
    stack.api.server.serverWrite({ vault_id: id, path: "Only.md", content: "# Only\n" });
    const linked = vault("Scratch", true, id);
    const opened = await open(`#/local/${linked.id}`, { vaults: [linked], secret: await signIn() });
    await row(opened.page, "Only").waitFor();
    await opened.page.getByRole("status").filter({ hasText: "All changes synced" }).waitFor();
    return { ...opened, linked };
  }
  const serverPaths = (id: string) => stack.api.server.vaultData(id).treeAt(stack.api.server.vaultData(id).seq).map((f: { path: string }) => f.path);
  const syncNow = async (page: Page) => {
    await page.keyboard.press("Control+p");
    await page.keyboard.type("Sync now");
    await page.keyboard.press("Enter");
  };

  it("carries the deletion of its last note to the server, and all is synced", async () => {
    const id = "5c5c5c5c-0000-4000-8000-000000000001";
    const { page, native, linked, errors } = await linkedWithOneNote(id);
    expect(serverPaths(id)).toEqual(["Only.md"]);
    // Deleted as another program (a file manager) deletes it, in the same folder.
    native.folders[linked.id]!.delete("Only.md");
    await emitToPage(page, "korvel://vault-changed", linked.id);
    await row(page, "Only").waitFor({ state: "detached" });
    await syncNow(page);
    await expect.poll(() => serverPaths(id)).toEqual([]);
    await page.getByRole("status").filter({ hasText: "All changes synced" }).waitFor();
    expect(await page.getByText("Offline: changes are kept and will sync").count()).toBe(0);
    expect(errors.filter((e) => !/Failed to load resource/.test(e))).toEqual([]);
  });

  it("deletes nothing on the server when an empty folder takes the folder's place, and says why in the sync status", async () => {
    const id = "5c5c5c5c-0000-4000-8000-000000000002";
    const { page, native, linked, errors } = await linkedWithOneNote(id);
    // A mount point whose drive is gone: an empty folder under the same name.
    native.folders[linked.id] = new Map();
    await emitToPage(page, "korvel://vault-changed", linked.id);
    await syncNow(page);
    const reason = "the folder of this vault is not the one it synced with before; it may have been replaced or unmounted, so its 1 missing files are not deleted on the server";
    await expect.poll(() => page.getByRole("status").allInnerTexts()).toContain(reason);
    expect(await page.getByText("Offline: changes are kept and will sync").count()).toBe(0);
    expect(serverPaths(id)).toEqual(["Only.md"]);
    await page.screenshot({ path: screenshotPath("workspace-desktop-folder-replaced") });
    expect(errors.filter((e) => !/Failed to load resource|sync failed/.test(e))).toEqual([]);
  });
});

describe("an account vault", () => {
  it("opens as the folder that mirrors it, at the same note, once the folder has synced", async () => {
    const secret = await signIn();
    const { page, native, errors } = await open(`#/vault/${TEAM_VAULT}/Projects/My-Plan`, { secret });
    await page.waitForURL((u) => decodeURIComponent(u.hash).startsWith("#/local/"));
    const folder = native.vaults.find((v) => v.remoteId === TEAM_VAULT)!;
    expect(folder.name).toBe("Plans");
    await expect.poll(() => title(page).inputValue(), { timeout: 15_000 }).toBe("My Plan");
    expect(hashOf(page)).toBe(`#/local/${folder.id}/Projects/My-Plan`);
    expect(fileText(native.folders[folder.id], "Projects/My Plan.md")).toBe("# My Plan\n\nFrom the server.\n");
    await page.getByRole("button", { name: "Vault: Plans. Switch vault" }).waitFor();
    await page.screenshot({ path: screenshotPath("workspace-desktop-account") });
    expect(errors).toEqual([]);
  });

  it("tells in the sync status which files of the folder are not synced and why", async () => {
    const secret = await signIn();
    const { page, native, errors } = await open(`#/vault/${TEAM_VAULT}/Projects/My-Plan`, { secret });
    await expect.poll(() => title(page).inputValue(), { timeout: 15_000 }).toBe("My Plan");
    const folder = native.vaults.find((v) => v.remoteId === TEAM_VAULT)!;
    const status = page.getByRole("status").filter({ hasText: "All changes synced" });
    expect(await status.getAttribute("title")).toBe("All changes synced");
    for (const name of ["what?.md", "aux.md", "Notes/a:b.md", "Thumbs.db"]) {
      native.folders[folder.id]!.set(name, { bytes: new TextEncoder().encode("x"), mtimeMs: Date.now() });
    }
    await emitToPage(page, "korvel://vault-changed", folder.id);
    await expect
      .poll(() => status.getAttribute("title"))
      .toBe("All changes synced\n4 files are not synced: their names are not allowed in a vault (Notes/a:b.md, Thumbs.db, aux.md, …).");
    expect(stack.api.server.vaultData(TEAM_VAULT).treeAt(stack.api.server.vaultData(TEAM_VAULT).seq).map((f: { path: string }) => f.path)).toEqual(["Projects/My Plan.md"]);
    await page.screenshot({ path: screenshotPath("workspace-desktop-not-synced-files") });
    expect(errors).toEqual([]);
  });

  it("deleted from its menu, takes its folder to the Trash", async () => {
    const secret = await signIn();
    const { page, native, errors } = await open("#/", { secret });
    await until(() => native.vaults.some((v) => v.remoteId === OLD_VAULT), "the vault's folder");
    const folder = native.vaults.find((v) => v.remoteId === OLD_VAULT)!;
    const link = page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: "Old plans" });
    await link.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete vault…" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete Old plans?" });
    await confirm.getByText("Its folder in Documents › Korvel moves to the Trash on this computer.", { exact: false }).waitFor();
    await page.screenshot({ path: screenshotPath("workspace-desktop-delete-vault") });
    await confirm.getByRole("button", { name: "Delete vault" }).click();
    await until(() => native.trashed.includes(folder.id), "the folder in the Trash");
    expect(native.trashed).toEqual([folder.id]);
    await expect.poll(() => link.count()).toBe(0);
    expect(errors).toEqual([]);
  });
});
