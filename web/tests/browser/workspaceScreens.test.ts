// The vault workspace in the web build against the test server, driven as a person would: opening a
// vault at a note's address, editing and renaming notes, the file tree by keyboard and by dragging,
// search (exact and by meaning), the side panels, panes and tabs, the vault switcher and menu, and a
// live note's comments, version history and conflict copies.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchBrowser, startStack, watchErrors, type Stack } from "./harness";
import { screenshotPath, signIn } from "./accountPages";

const ADA = { email: "ada@example.com", password: "correct horse battery", name: "Ada Lovelace" };
const GRACE = { email: "grace@example.com", password: "another good password", name: "Grace Hopper" };
const NOTES = "4a1f2b3c-5d6e-4f70-8192-a3b4c5d6e7f8";
const TEAM = "5b2f3c4d-6e7f-4081-9203-b4c5d6e7f809";

const FILES: Record<string, string> = {
  "Projects/My Plan.md": "# My Plan\n\nShip the #project before planning the next one.\n\n## Steps\n\nSee [[Ideas]].\n",
  "Projects/Budget.md": "# Budget\n\nNumbers for [[My Plan]]. #project\n",
  "Projects/Old/Notes 2.md": "old\n",
  "Projects/Old/Notes 10.md": "older\n",
  "Archive/2024.md": "An explanation of last year. #projects/alpha\n",
  "Ideas.md": "# Ideas\n\nLinks back to [[My Plan]] and to [[Ideas]] itself.\n#home\n",
  "Welcome.md": "Hello there.\n",
  ".obsidian/app.json": "{}",
};

function state(): Record<string, unknown> {
  return structuredClone({
    users: [ADA, GRACE],
    vaults: [
      { id: NOTES, name: "Notes" },
      { id: TEAM, name: "Team handbook", workspace_id: "w1" },
    ],
    workspaces: [{ id: "w1", name: "Acme", members: [{ email: ADA.email, role: "admin" }, { email: GRACE.email, role: "member" }] }],
    restrictions: [{ vault_id: TEAM, folder: "Secret", private: true, owner_email: ADA.email }, { vault_id: TEAM, folder: "Leads", private: false }],
    groups: [{ id: "g1", workspace_id: "w1", name: "Editors" }],
    kb: {
      vaults: { [NOTES]: { pending: 2 } },
      passages: [
        { vault_id: NOTES, path: "Projects/My Plan.md", text: "Ship the project before planning the next one.", start_line: 3, heading_path: ["My Plan"] },
        { vault_id: NOTES, path: "Projects/Budget.md", text: "Numbers for the plan and the project.", start_line: 3, heading_path: ["Budget"] },
        { vault_id: NOTES, path: "Archive/2024.md", text: "An explanation of last year's project.", start_line: 1, page: 2 },
      ],
    },
  });
}

let browser: Browser;
let stack: Stack;
let context: BrowserContext;
let page: Page;
let errors: string[];

function seed(vaultId: string, files: Record<string, string>) {
  for (const [path, content] of Object.entries(files)) stack.api.server.serverWrite({ vault_id: vaultId, path, content });
}

beforeAll(async () => {
  browser = await launchBrowser();
  stack = await startStack("web", state());
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await stack?.close();
});

beforeEach(async () => {
  await context?.close();
  stack.api.server.reset(state());
  seed(NOTES, FILES);
  seed(TEAM, { "Secret/Plans.md": "secret\n", "Leads/List.md": "leads\n", "Open.md": "open\n" });
  context = await browser.newContext({ serviceWorkers: "block", viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  errors = watchErrors(page);
  await signIn(page, stack, ADA);
  await page.waitForURL((u) => u.pathname === "/");
});

const shot = (name: string) => page.screenshot({ path: screenshotPath(`workspace-web-${name}`) });
const tree = () => page.getByRole("tree", { name: "Files" });
// A row's name is its title, then its access mark when it has one.
const row = (name: string) => tree().getByRole("treeitem", { name: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}( |$)`) });
const titleField = () => page.locator('[role="tabpanel"]:not([hidden])').getByRole("textbox", { name: "Note title" });
const editor = (title: string) => page.getByRole("textbox", { name: `Note ${title}` });
const focusedName = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? "");
const serverText = async (vaultId: string, path: string) => {
  const state = (await (await fetch(`${stack.api.url}/_test/vaults/${vaultId}`)).json()) as { files: { path: string; hash: string; deleted: boolean }[] };
  const file = state.files.find((f) => f.path === path && !f.deleted);
  if (!file) return undefined;
  return (await fetch(`${stack.api.url}/_test/vaults/${vaultId}/blobs/${file.hash}`)).text();
};

/** Opens the vault at an address and waits until its files show. */
async function openVault(address = `/vault/${NOTES}/`) {
  await page.goto(stack.web.url + address);
  await tree().waitFor();
}

describe("opening a vault", () => {
  it("opens the note the address names once the vault is ready, and the address and title follow the active note", async () => {
    await openVault(`/vault/${NOTES}/Projects/My-Plan`);
    await expect.poll(() => titleField().inputValue()).toBe("My Plan");
    await expect.poll(() => page.title()).toBe("My Plan · Korvel");
    await expect.poll(() => row("My Plan").getAttribute("aria-selected")).toBe("true");
    await expect.poll(() => page.getByRole("navigation", { name: "Location" }).innerText()).toMatch(/Notes\s*Projects\s*My Plan/);
    await expect.poll(() => page.getByRole("status").filter({ hasText: "All changes synced" }).count()).toBe(1);
    await shot("open");

    await row("Ideas").click();
    await expect.poll(() => new URL(page.url()).pathname).toBe(`/vault/${NOTES}/Ideas`);
    await expect.poll(() => page.title()).toBe("Ideas · Korvel");
    expect(errors).toEqual([]);
  });
});

describe("a vault whose first sync fails", () => {
  it("says what the server answered, keeps trying, and shows the vault once a sync gets through", async () => {
    stack.api.server.faults.push({
      path: `/v1/vaults/${NOTES}/*`, times: -1, status: 503, contentType: "application/problem+json",
      body: { title: "Unavailable", status: 503, detail: "Sync is paused for maintenance." },
    });
    await page.goto(`${stack.web.url}/vault/${NOTES}/`);
    const screen = page.locator('main[data-page="vault"]');
    await screen.getByText("Sync is paused for maintenance.").waitFor();
    await screen.getByRole("heading", { name: "Notes" }).waitFor();
    await screen.getByRole("link", { name: "Back to your vaults" }).waitFor();
    await shot("first-sync-refused");
    stack.api.server.faults.length = 0;
    // The retry after the failure brings the notes.
    await tree().waitFor({ timeout: 15_000 });
    await row("Welcome").waitFor();
    expect(errors.filter((e) => !/Failed to load resource/.test(e))).toEqual([]);
  });
});

describe("editing and renaming", () => {
  it("saves what is typed, and a sync takes it to the server", async () => {
    await openVault(`/vault/${NOTES}/Welcome`);
    await editor("Welcome").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("Typed in the browser.");
    await page.keyboard.press("Control+p");
    await page.keyboard.type("sync now");
    await page.keyboard.press("Enter");
    await expect.poll(() => serverText(NOTES, "Welcome.md"), { timeout: 15_000 }).toBe("Hello there.\nTyped in the browser.");
    expect(errors).toEqual([]);
  });

  it("shows the table tools while the cursor is in a table of raw Markdown, and they change the note the server gets", async () => {
    seed(NOTES, { "Garden.md": "# Garden\n\n| Plant | Bed |\n|---|---|\n| Tomato | A |\n\nAfter the table.\n" });
    await openVault(`/vault/${NOTES}/Garden`);
    await page.getByRole("group", { name: "How Markdown shows" }).getByRole("button", { name: "Raw Markdown: show the ** and # marks" }).click();
    const tools = page.getByRole("group", { name: "Table" });
    await editor("Garden").getByText("After the table.").click();
    await expect.poll(() => tools.count()).toBe(0);
    await editor("Garden").getByText("Tomato").click();
    await tools.waitFor();
    await shot("table-tools");
    await tools.getByRole("button", { name: "+ Row" }).click();
    await page.keyboard.press("Control+p");
    await page.keyboard.type("sync now");
    await page.keyboard.press("Enter");
    await expect
      .poll(() => serverText(NOTES, "Garden.md"), { timeout: 15_000 })
      .toBe("# Garden\n\n| Plant  | Bed |\n| ------ | --- |\n| Tomato | A   |\n|        |     |\n\nAfter the table.\n");
    await editor("Garden").getByText("After the table.").click();
    await expect.poll(() => tools.count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("renames in the title field, refuses a colon with the controller's message, and restores a cleared title", async () => {
    await openVault(`/vault/${NOTES}/Welcome`);
    const title = titleField();
    await title.fill("Hello: world");
    await title.press("Enter");
    await page.getByRole("alert").filter({ hasText: "A name can't contain any of these characters:" }).waitFor();
    await expect.poll(() => title.inputValue()).toBe("Welcome");
    await expect.poll(() => row("Welcome").count()).toBe(1);
    await shot("title-refused");

    await title.fill("");
    await editor("Welcome").click();
    await expect.poll(() => title.inputValue()).toBe("Welcome");

    await title.fill("Greetings");
    await title.press("Enter");
    await row("Greetings").waitFor();
    await expect.poll(() => row("Welcome").count()).toBe(0);
    await expect.poll(() => new URL(page.url()).pathname).toBe(`/vault/${NOTES}/Greetings`);
    // Enter hands over to the text.
    await expect.poll(focusedName).toBe("Note Greetings");
    await page.keyboard.press("Control+p");
    await page.keyboard.type("sync now");
    await page.keyboard.press("Enter");
    await expect.poll(() => serverText(NOTES, "Greetings.md"), { timeout: 15_000 }).toBe("Hello there.\n");
    expect(errors).toEqual([]);
  });

  it("makes a new note with its title focused and selected; Enter keeps Untitled and moves to the text", async () => {
    await openVault();
    await page.getByRole("button", { name: "New note", exact: true }).first().click();
    await expect.poll(focusedName).toBe("Note title");
    expect(await page.evaluate(() => {
      const el = document.activeElement as HTMLInputElement;
      return [el.value, el.selectionStart, el.selectionEnd];
    })).toEqual(["Untitled", 0, 8]);
    await page.keyboard.press("Enter");
    await expect.poll(focusedName).toBe("Note Untitled");
    await page.keyboard.type("First words");
    await row("Untitled").waitFor();
    expect(errors).toEqual([]);
  });

  it("follows a wiki link with Ctrl, and a missing one opens a new note by that name", async () => {
    seed(NOTES, { "Links.md": "Read [[Ideas]] first, then [[Someday]].\n" });
    await openVault(`/vault/${NOTES}/Links`);
    // The link is clicked once the editor draws it as one, not while it still shows as plain text.
    const link = (target: string) => editor("Links").locator(`[data-target="${target}"]`);
    await link("Ideas").click({ modifiers: ["Control"] });
    await expect.poll(() => titleField().inputValue()).toBe("Ideas");
    await row("Links").click();
    await link("Someday").click({ modifiers: ["Control"] });
    await expect.poll(() => titleField().inputValue()).toBe("Someday");
    await row("Someday").waitFor();
    // The new note is a file at once: moving on without typing keeps it, and it reaches the server.
    await row("Welcome").click();
    await expect.poll(() => titleField().inputValue()).toBe("Welcome");
    await expect.poll(() => serverText(NOTES, "Someday.md")).toBe("");
    expect(await row("Someday").count()).toBe(1);
    expect(errors).toEqual([]);
  });
});

describe("file tree", () => {
  it("has one tab stop and moves, opens and closes by keyboard", async () => {
    await openVault();
    await page.getByRole("button", { name: "New folder", exact: true }).focus();
    await page.keyboard.press("Tab");
    // The tab stop is the first row while no file is active.
    await expect.poll(focusedName).toContain("Archive");
    await expect.poll(() => tree().locator('[tabindex="0"]').count()).toBe(1);
    await expect.poll(() => row("Archive").getAttribute("aria-expanded")).toBe("false");
    await expect.poll(() => row("Archive").getAttribute("aria-level")).toBe("1");
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => row("Archive").getAttribute("aria-expanded")).toBe("true");
    // Right on an open folder: its first child after the new-folder row.
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-path"))).toBe("Archive/2024.md");
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-path"))).toBe("Archive");
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => row("Archive").getAttribute("aria-expanded")).toBe("false");
    await page.keyboard.press("End");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-path"))).toBe("Welcome.md");
    // Space opens without moving the focus; Enter opens with the editor focused.
    await page.keyboard.press(" ");
    await expect.poll(() => titleField().inputValue()).toBe("Welcome");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-path"))).toBe("Welcome.md");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await expect.poll(focusedName).toBe("Note Ideas");

    // Tab back into the tree lands on the row last focused.
    await row("Ideas").focus();
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowDown");
    // The new-folder row: F2 does nothing, Enter opens the new-folder dialog for its folder.
    await expect.poll(focusedName).toContain("New folder");
    await page.keyboard.press("F2");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "New folder" }).getByText("Projects").waitFor();
    await page.keyboard.press("Escape");
    await shot("tree-keys");
    // F2 and Delete open their dialogs for the row.
    await row("Ideas").focus();
    await page.keyboard.press("F2");
    await page.getByRole("dialog", { name: "Rename note" }).waitFor();
    await page.keyboard.press("Escape");
    await row("Ideas").focus();
    await page.keyboard.press("Delete");
    await page.getByRole("dialog", { name: /Delete/ }).waitFor();
    await page.keyboard.press("Escape");
    expect(errors).toEqual([]);
  });

  it("sorts note 2 before Note 10, leaves hidden files out, and opens the folders above the active note", async () => {
    await openVault(`/vault/${NOTES}/Projects/Old/Notes-10`);
    await expect.poll(() => row("Old").getAttribute("aria-expanded")).toBe("true");
    const names = await tree().getByRole("treeitem").evaluateAll((rows) => rows.map((r) => (r.getAttribute("data-path")!.includes("\u0000") ? "+" : r.getAttribute("data-path"))));
    expect(names).toEqual([
      "Archive", "Projects", "+", "Projects/Old", "+", "Projects/Old/Notes 2.md", "Projects/Old/Notes 10.md",
      "Projects/Budget.md", "Projects/My Plan.md", "Ideas.md", "Welcome.md",
    ]);
  });

  it("offers the row's menu on right-click", async () => {
    await openVault();
    await row("Projects").click({ button: "right" });
    const items = await page.getByRole("menuitem").allInnerTexts();
    expect(items.map((i) => i.replace(/\s+/g, " ").trim())).toEqual([
      "New note in folder", "New note from template…", "New folder inside", "New canvas in folder", "Rename… F2", "Delete… Del",
    ]);
    await page.keyboard.press("Escape");
    await row("Ideas").click({ button: "right" });
    // Entries whose dialog comes with another part of the app show once it is there, in their place.
    const entries = (await page.getByRole("menuitem").allInnerTexts()).map((i) => i.replace(/\s+/g, " ").trim());
    expect(entries.slice(0, 4)).toEqual(["Rename… F2", "Duplicate", "Delete… Del", "Save as template"]);
    expect(["Share…", "Version history…"]).toEqual(expect.arrayContaining(entries.slice(4)));
    await shot("tree-menu");
    await page.getByRole("menuitem", { name: "Duplicate" }).click();
    await row("Ideas 2").waitFor();
    expect(errors).toEqual([]);
  });

  /** Drags a row with the mouse to a point, through a few moves as a hand would. */
  async function drag(from: string, to: { x: number; y: number }, options: { release?: boolean } = {}) {
    const box = (await row(from).boundingBox())!;
    await page.mouse.move(box.x + 20, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 24, box.y + box.height / 2 + 3);
    await page.mouse.move(to.x, to.y, { steps: 4 });
    if (options.release !== false) await page.mouse.up();
  }
  const centre = async (name: string) => {
    const box = (await row(name).boundingBox())!;
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };

  it("moves a note onto a folder and a folder to the top level; a note shows no target inside its own folder", async () => {
    await openVault();
    await drag("Welcome", await centre("Archive"), { release: false });
    await page.getByText("Move to “Archive”").waitFor();
    await shot("tree-drag");
    await page.mouse.up();
    await row("Welcome").waitFor();
    await expect.poll(() => row("Archive").getAttribute("aria-expanded")).toBe("true");
    await expect.poll(() => row("Welcome").getAttribute("data-path")).toBe("Archive/Welcome.md");

    // Inside its own folder there is no target; below the rows is the top level.
    await drag("Welcome", await centre("2024"), { release: false });
    await expect.poll(() => page.locator(".kv-tree__drop-label").innerText()).toBe("Welcome");
    const list = (await tree().boundingBox())!;
    await page.mouse.move(list.x + 40, list.y + list.height + 60, { steps: 3 });
    await page.getByText("Move to the top level").waitFor();
    await page.mouse.up();
    await expect.poll(() => row("Welcome").getAttribute("data-path")).toBe("Welcome.md");

    // A folder never goes into itself.
    await row("Projects").click();
    await drag("Projects", await centre("Old"), { release: false });
    await expect.poll(() => page.locator(".kv-tree__drop-label").innerText()).toBe("Projects");
    await page.mouse.up();
    await expect.poll(() => row("Old").getAttribute("data-path")).toBe("Projects/Old");
    expect(errors).toEqual([]);
  });

  it("opens a closed folder held over for a moment, and Escape ends a drag without moving or opening anything", async () => {
    await openVault();
    await drag("Welcome", await centre("Projects"), { release: false });
    await expect.poll(() => row("Projects").getAttribute("aria-expanded")).toBe("true");
    await page.keyboard.press("Escape");
    await page.mouse.up();
    await expect.poll(() => row("Welcome").getAttribute("data-path")).toBe("Welcome.md");
    // The release after the drag did not open the note.
    await expect.poll(() => page.getByRole("region", { name: "Pane 1" }).getByRole("tabpanel").count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("does not drag a folder's New folder row", async () => {
    await openVault();
    await row("Archive").click();
    const placeholder = tree().getByRole("treeitem", { name: "New folder", exact: true });
    const box = (await placeholder.boundingBox())!;
    await page.mouse.move(box.x + 20, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 24, box.y + box.height / 2 + 3);
    const target = await centre("Projects");
    await page.mouse.move(target.x, target.y, { steps: 4 });
    await expect.poll(() => row("Projects").getAttribute("aria-expanded")).toBe("false");
    expect(await page.getByText(/^Move to/).count()).toBe(0);
    await page.mouse.up();
    await page.getByRole("button", { name: "New note", exact: true }).first().hover();
    expect(await page.getByRole("status").filter({ hasText: "can't be created" }).count()).toBe(0);
    expect(await row("Archive").getAttribute("aria-expanded")).toBe("true");
    expect(errors).toEqual([]);
  });
});

describe("search", () => {
  const field = () => page.getByRole("searchbox", { name: "Search notes" });

  it("lists exact hits with marked words as you type, opens a hit at its line, and Escape brings the files back", async () => {
    await openVault();
    await field().fill("plan");
    const results = page.getByRole("list", { name: "Search results" });
    await results.waitFor();
    await expect.poll(() => tree().count()).toBe(0);
    await page.getByText("Words, \"phrases\", -exclude, tag:, path:, file:").waitFor();
    const status = page.locator(".kv-search__status");
    await expect.poll(() => status.innerText()).toMatch(/^\d+ notes?$/);
    await shot("search");
    // A word's start marks the whole word.
    await field().fill("before plan");
    await expect.poll(() => status.innerText()).toBe("1 note");
    await expect.poll(() => results.locator("mark").allInnerTexts()).not.toEqual([]);
    for (const mark of await results.locator("mark").allInnerTexts()) expect(mark).toMatch(/^(before|plan)/i);

    await field().fill("numbers");
    await results.getByRole("button", { name: /^Budget/ }).waitFor();
    await expect.poll(() => status.innerText()).toBe("1 note");
    await page.keyboard.press("ArrowDown");
    await expect.poll(focusedName).toContain("Budget");
    await page.keyboard.press("ArrowUp");
    await expect.poll(focusedName).toBe("Search notes");
    await page.keyboard.press("Enter");
    await expect.poll(() => titleField().inputValue()).toBe("Budget");
    // The cursor is at the start of the hit's line.
    await expect.poll(focusedName).toBe("Note Budget");

    await field().fill("zzzz-nothing");
    await expect.poll(() => status.innerText()).toBe("No notes match.");
    await field().focus();
    await page.keyboard.press("Escape");
    await expect.poll(() => field().inputValue()).toBe("");
    await tree().waitFor();
    // An empty field leaves Escape alone.
    await page.keyboard.press("Escape");
    expect(errors).toEqual([]);
  });

  it("reaches every one of many hits by scrolling and by the arrow keys", async () => {
    const many: Record<string, string> = {};
    for (let i = 1; i <= 40; i++) many[`Many/Gizmo ${String(i).padStart(2, "0")}.md`] = `Gizmo ${i}\n`;
    seed(NOTES, many);
    await openVault();
    await field().fill("gizmo");
    const status = page.locator(".kv-search__status");
    await expect.poll(() => status.innerText()).toBe("40 notes");
    const results = page.getByRole("list", { name: "Search results" });
    // Every row says where it stands among all the hits, drawn or not yet.
    await expect.poll(() => results.getByRole("listitem").first().getAttribute("aria-setsize")).toBe("40");
    // The results fade at the edge beyond which more lie: the bottom at first, the top at the end.
    const fades = () => results.locator("..").evaluate((body) => [body.hasAttribute("data-fade-top"), body.hasAttribute("data-fade-bottom")]);
    await expect.poll(fades).toEqual([false, true]);
    await shot("search-many");
    await results.getByRole("button").last().scrollIntoViewIfNeeded();
    await results.getByRole("button").last().scrollIntoViewIfNeeded();
    await expect.poll(() => results.getByRole("button").count()).toBe(40);
    await expect.poll(() => results.getByRole("button").last().innerText()).toMatch(/^Gizmo 40/);
    await results.getByRole("button").last().scrollIntoViewIfNeeded();
    await expect.poll(fades).toEqual([true, false]);
    await shot("search-many-end");

    // Again from the top with a fresh answer, by the keyboard alone.
    await field().fill("");
    await field().fill("gizmo");
    await expect.poll(() => status.innerText()).toBe("40 notes");
    await field().press("ArrowDown");
    for (let i = 1; i < 40; i++) await page.keyboard.press("ArrowDown");
    await expect.poll(focusedName).toMatch(/^Gizmo 40/);
    await page.keyboard.press("Enter");
    await expect.poll(() => titleField().inputValue()).toBe("Gizmo 40");
    expect(errors).toEqual([]);
  });

  it("finds passages by meaning in a synced vault and asks again while files are still being indexed", async () => {
    await openVault();
    await field().fill("project plan");
    await page.getByRole("group", { name: "Search mode" }).getByRole("button", { name: "Semantic" }).click();
    await page.getByText("Finds passages by meaning in this synced vault. Changes appear within a minute.").waitFor();
    const status = page.locator(".kv-search__status");
    await expect.poll(() => status.innerText()).toMatch(/^\d+ passages \(indexing \d+ files?…\)$/);
    // Asked again every 3 s until nothing is pending.
    await expect.poll(() => status.innerText(), { timeout: 8_000 }).toMatch(/^\d+ passages$/);
    const list = page.getByRole("list", { name: "Semantic search results" });
    await expect.poll(() => list.getByText("Page 2").count()).toBe(1);
    await expect.poll(() => list.getByText("My Plan", { exact: true }).count()).toBeGreaterThan(0);
    await shot("search-semantic");
    await list.getByRole("button").filter({ hasText: "Numbers for the plan" }).click();
    await expect.poll(() => titleField().inputValue()).toBe("Budget");
    const searches = (await (await fetch(`${stack.api.url}/_test/requests`)).json()) as { path: string; body: string }[];
    const asked = searches.filter((r) => r.path === "/v1/kb/search").map((r) => JSON.parse(r.body));
    expect(asked[0]).toEqual({ query: "project plan", vault_ids: [NOTES], limit: 20 });
    expect(errors).toEqual([]);
  });

  it("Mod+Shift+F puts the focus in the field", async () => {
    await openVault(`/vault/${NOTES}/Ideas`);
    await editor("Ideas").click();
    await page.keyboard.press("Control+Shift+F");
    await expect.poll(focusedName).toBe("Search notes");
  });
});

describe("side panels", () => {
  it("lists backlinks (not the note's own), the outline and related notes, each opening at its line", async () => {
    await openVault(`/vault/${NOTES}/Ideas`);
    const backlinks = page.getByRole("list", { name: "Backlinks" });
    await backlinks.waitFor();
    await expect.poll(() => backlinks.getByRole("button").allInnerTexts()).toEqual(["My Plan\nSee [[Ideas]]."]);
    await backlinks.getByRole("button").click();
    await expect.poll(() => titleField().inputValue()).toBe("My Plan");

    await page.getByRole("tab", { name: "Outline" }).click();
    const outline = page.getByRole("list", { name: "Outline" });
    await expect.poll(() => outline.getByRole("button").allInnerTexts()).toEqual(["My Plan", "Steps"]);
    await outline.getByRole("button", { name: "Steps" }).click();
    await expect.poll(focusedName).toBe("Note My Plan");

    await page.getByRole("tab", { name: "Related" }).click();
    const related = page.getByRole("list", { name: "Related notes" });
    await related.waitFor({ timeout: 15_000 });
    // The first passage of each other note, in the answer's order.
    const notes = (await related.getByRole("button").allInnerTexts()).map((t) => t.split("\n")[0]);
    expect(notes[0]).toBe("Budget");
    expect(notes).not.toContain("My Plan");
    expect(new Set(notes).size).toBe(notes.length);
    await shot("related");
    expect(errors).toEqual([]);
  });

  it("filters tags, keeps one expanded at a time, and a tag clicked in a note opens it", async () => {
    await openVault();
    const toggle = page.getByRole("button", { name: "Tags", exact: true });
    await toggle.click();
    await expect.poll(() => toggle.getAttribute("aria-pressed")).toBe("true");
    const tags = page.getByRole("list", { name: "Tags" });
    await tags.waitFor();
    expect((await tags.getByRole("button").allInnerTexts()).map((t) => t.replace(/\s+/g, " "))).toEqual(["#home 1", "#project 2", "#projects/alpha 1"]);
    await page.getByRole("textbox", { name: "Filter tags" }).fill("#Pro");
    expect((await tags.getByRole("button").allInnerTexts()).map((t) => t.replace(/\s+/g, " "))).toEqual(["#project 2", "#projects/alpha 1"]);
    await tags.getByRole("button", { name: /#project\b.*2/ }).click();
    const tagged = page.getByRole("list", { name: "Notes tagged project", exact: true });
    await expect.poll(() => tagged.getByRole("button").allInnerTexts()).toEqual(["Budget", "My Plan"]);
    await tags.getByRole("button", { name: /projects\/alpha/ }).click();
    await expect.poll(() => tagged.count()).toBe(0);
    await page.getByRole("textbox", { name: "Filter tags" }).fill("zzz");
    await page.getByText("No matching tags.").waitFor();
    await shot("tags");
    await toggle.click();
    await tree().waitFor();

    await row("Ideas").click();
    await editor("Ideas").getByText("#home").click({ modifiers: ["Control"] });
    await page.getByRole("list", { name: "Notes tagged home" }).waitFor();
    expect(errors).toEqual([]);
  });
});

describe("panes and tabs", () => {
  it("moves between tabs with the arrows, wrapping; splits right; a middle click on a pane's only tab closes the pane", async () => {
    await openVault();
    for (const name of ["Ideas", "Welcome", "Archive"]) await row(name).click();
    await row("2024").click();
    await row("Ideas").click();
    const strip = page.getByRole("tablist", { name: "Open notes" });
    await expect.poll(() => strip.getByRole("tab").allInnerTexts()).toEqual(["Ideas", "Welcome", "2024"]);
    await strip.getByRole("tab", { name: "Ideas" }).focus();
    await page.keyboard.press("ArrowRight");
    await expect.poll(focusedName).toBe("Welcome");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await expect.poll(focusedName).toBe("Ideas");
    await expect.poll(() => strip.getByRole("tab", { name: "Ideas" }).getAttribute("aria-selected")).toBe("true");
    await expect.poll(() => strip.locator('[tabindex="0"]').count()).toBe(1);

    await page.getByRole("button", { name: "Split right" }).click();
    const second = page.getByRole("region", { name: "Pane 2" });
    await second.waitFor();
    await shot("split");
    await second.getByRole("tab", { name: "Ideas" }).click({ button: "middle" });
    await expect.poll(() => second.count()).toBe(0);
    await expect.poll(() => page.getByRole("button", { name: "Close pane" }).count()).toBe(0);

    // Delete on a tab closes it; the right neighbour takes its place.
    await strip.getByRole("tab", { name: "Welcome" }).click();
    await strip.getByRole("tab", { name: "Welcome" }).focus();
    await page.keyboard.press("Delete");
    await expect.poll(() => strip.getByRole("tab").allInnerTexts()).toEqual(["Ideas", "2024"]);
    await expect.poll(() => strip.getByRole("tab", { name: "2024" }).getAttribute("aria-selected")).toBe("true");
    expect(errors).toEqual([]);
  });

  it("switches between styled and raw Markdown for every note, and F6 walks the regions", async () => {
    await openVault(`/vault/${NOTES}/Ideas`);
    const mode = page.getByRole("group", { name: "How Markdown shows" });
    await mode.getByRole("button", { name: "Raw Markdown: show the ** and # marks" }).click();
    await expect.poll(() => mode.getByRole("button", { name: "Styled: formatting shows as it will look" }).getAttribute("aria-pressed")).toBe("false");
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("korvel.preferences")!).livePreview)).toBe(false);

    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press("F6");
    await expect.poll(focusedName).toBe("Note Ideas");
    await page.keyboard.press("F6");
    await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest('[aria-label="Note details"]'))).toBe(true);
    await page.keyboard.press("F6");
    await expect.poll(focusedName).toBe("Search notes");
    await page.keyboard.press("Shift+F6");
    await expect.poll(() => page.evaluate(() => !!document.activeElement?.closest('[aria-label="Note details"]'))).toBe(true);
    expect(errors).toEqual([]);
  });
});

describe("vault switcher, menus and the sidebar", () => {
  it("switches vaults from the foot of the sidebar, grouped by owner", async () => {
    await openVault();
    await page.getByRole("button", { name: "Vault: Notes. Switch vault" }).click();
    const menu = page.getByRole("menu");
    await expect.poll(() => menu.getByRole("menuitemradio").allInnerTexts()).toEqual(["Notes", "Team handbook"]);
    await expect.poll(() => menu.getByText("Personal").count()).toBe(1);
    await expect.poll(() => menu.getByText("Acme").count()).toBe(1);
    await expect.poll(() => menu.getByRole("menuitemradio", { name: "Notes" }).getAttribute("aria-checked")).toBe("true");
    await shot("switcher");
    await menu.getByRole("menuitemradio", { name: "Team handbook" }).click();
    await page.waitForURL((u) => u.pathname.replace(/\/$/, "") === `/vault/${TEAM}`);
    await row("Leads").waitFor();
    await shot("team");
    // A workspace vault marks its private and limited folders.
    await row("Secret").getByRole("img", { name: "Private folder" }).waitFor();
    await row("Leads").getByRole("img", { name: "Limited to some teams and people" }).waitFor();
    await page.getByRole("button", { name: "Vault: Team handbook. Switch vault" }).click();
    await page.getByRole("menuitem", { name: "All vaults" }).click();
    await page.waitForURL((u) => u.pathname === "/");
    expect(errors).toEqual([]);
  });

  it("renames a vault from its row's right-click menu; its own name with blanks around it sends nothing", async () => {
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    const link = page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: "Notes" });
    await link.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename…" }).click();
    const dialog = page.getByRole("dialog", { name: "Rename vault" });
    const name = dialog.getByRole("textbox", { name: "Vault name" });
    await expect.poll(() => name.evaluate((el) => el === document.activeElement)).toBe(true);
    await name.fill("  Notes  ");
    await dialog.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(stack.api.server.log.filter((r: { method: string }) => r.method === "PATCH")).toEqual([]);

    await link.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename…" }).click();
    await name.fill("");
    await expect.poll(() => dialog.getByRole("button", { name: "Save" }).isDisabled()).toBe(true);
    await shot("rename-vault-empty");
    await name.fill("Journal");
    await dialog.getByRole("button", { name: "Save" }).click();
    await page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: "Journal" }).waitFor();
    expect(errors).toEqual([]);
  });

  it("gives and removes vault-wide access to a workspace vault, and deletes it after asking", async () => {
    const link = page.getByRole("complementary", { name: "Sidebar" }).getByRole("link", { name: "Team handbook" });
    await link.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Manage access…" }).click();
    const dialog = page.getByRole("dialog", { name: "Access to Team handbook" });
    await dialog.getByText("Nobody else has access to the whole vault yet.").waitFor();
    await dialog.getByRole("combobox", { name: "Team or person" }).selectOption({ label: "Grace Hopper (grace@example.com)" });
    await dialog.getByRole("combobox", { name: "Access" }).selectOption({ label: "Can edit" });
    await dialog.getByRole("button", { name: "Give access" }).click();
    const level = dialog.getByRole("combobox", { name: "Access for Grace Hopper" });
    await level.waitFor();
    await expect.poll(() => level.inputValue()).toBe("write");
    await dialog.getByRole("combobox", { name: "Team or person" }).selectOption({ label: "Editors" });
    await dialog.getByRole("button", { name: "Give access" }).click();
    await dialog.getByRole("combobox", { name: "Access for Team Editors" }).waitFor();
    await shot("vault-access");
    await dialog.getByRole("listitem").filter({ hasText: "Grace Hopper" }).getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => level.count()).toBe(0);
    await dialog.getByRole("button", { name: "Done" }).click();

    await link.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete vault…" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete Team handbook?" });
    await confirm.getByText("The vault and its notes move to the trash and are deleted permanently after 30 days.").waitFor();
    await expect.poll(focusedName).toBe("Cancel");
    await confirm.getByRole("button", { name: "Delete vault" }).click();
    await expect.poll(() => link.count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("resizes the sidebar on its edge, by keyboard and double click, and remembers the width", async () => {
    await openVault();
    const edge = page.getByRole("separator", { name: "Resize sidebar" });
    await edge.focus();
    await page.keyboard.press("Shift+ArrowRight");
    await expect.poll(() => edge.getAttribute("aria-valuenow")).toBe("280");
    const box = (await edge.boundingBox())!;
    await page.mouse.move(box.x + 4, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x - 200, box.y + 200, { steps: 3 });
    await page.mouse.up();
    await expect.poll(() => edge.getAttribute("aria-valuenow")).toBe("200");
    expect(await page.evaluate(() => localStorage.getItem("korvel.sidebarWidth"))).toBe("200");
    await edge.dblclick();
    await expect.poll(() => edge.getAttribute("aria-valuenow")).toBe("240");
    expect(errors).toEqual([]);
  });
});

// The note's comments, version history and conflict copies, with the note live in the co-editing service.
const COPY = "Plan (conflict Laptop 2026-01-02 1030).md";
const exactRow = (name: string) => tree().getByRole("treeitem", { name, exact: true });
const editorText = (title: string) => editor(title).innerText();
const details = () => page.getByRole("complementary", { name: "Note details" });
const requests = (method: string, pattern: RegExp) =>
  (stack.api.server.log as { method: string; path: string }[]).filter((r) => r.method === method && pattern.test(r.path));

async function openLive(slug: string, title: string) {
  await page.goto(`${stack.web.url}/vault/${TEAM}/${slug}`);
  await editor(title).waitFor();
  // The note is live once the co-editing service has the text.
  await expect.poll(() => page.getByRole("status", { name: "Live editing" }).innerText(), { timeout: 20_000 }).toContain("Live");
}

async function runCommand(name: string) {
  await page.keyboard.press("Control+p");
  await page.getByRole("dialog").getByRole("combobox").fill(name);
  // An option reads its title, then its shortcut when it has one.
  await page.getByRole("option", { name: new RegExp(`^${name}`) }).click();
}

describe("comments", () => {
  it("comments on a selection and on the note, mentions a member, replies, resolves and reopens", async () => {
    seed(TEAM, { "Plan.md": "# Plan\n\nWe ship the beta on Friday.\n" });
    await openLive("Plan", "Plan");
    await details().getByRole("tab", { name: "Comments" }).click();
    const panel = details().getByRole("tabpanel", { name: "Comments" });
    await panel.getByText("No comments yet. Select text and run “Comment on selection”.").waitFor();

    // A selection and the command: the panel quotes it.
    await editor("Plan").getByText("We ship the beta on Friday.").click();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Home");
    await runCommand("Comment on selection");
    const field = panel.getByRole("textbox", { name: "Comment" });
    await expect.poll(() => field.getAttribute("placeholder")).toBe("Comment on the selection… (@email to mention)");
    await expect.poll(() => panel.getByRole("form", { name: "New comment" }).innerText()).toMatch(/We ship the beta on Friday\.\s+\(remove\)/);
    await field.fill("Is this still true, @grace@example.com?");
    await panel.getByRole("button", { name: "Comment", exact: true }).click();
    const threads = panel.getByRole("list", { name: "Comments" }).getByRole("listitem");
    await expect.poll(() => threads.count()).toBe(1);
    // The quote names what it does in the page's tooltip.
    await threads.first().getByRole("button", { name: "We ship the beta on Friday." }).hover();
    await expect.poll(() => page.getByRole("tooltip").innerText()).toBe("Show in the note");
    await expect.poll(() => field.getAttribute("placeholder")).toBe("Comment on the note… (@email to mention)");
    const first = (stack.api.server.areas.comments.list as { body: string; anchor?: { quote: string } }[])[0]!;
    expect(first.body).toBe("Is this still true, @grace@example.com?");
    expect(first.anchor?.quote).toBeTruthy();
    const mentions = (stack.api.server.areas.account.notifications as { kind: string; user_id: string }[]).filter((n) => n.kind === "mention");
    expect(mentions).toHaveLength(1);

    // A comment on the whole note, and a reply to the first thread.
    await field.fill("Looks good overall.");
    await panel.getByRole("button", { name: "Comment", exact: true }).click();
    await expect.poll(() => threads.count()).toBe(2);
    const reply = threads.first().getByRole("textbox", { name: "Reply" });
    await reply.fill("Yes, still Friday.");
    await reply.press("Enter");
    await expect.poll(() => threads.first().innerText()).toContain("Yes, still Friday.");
    await expect.poll(() => reply.inputValue()).toBe("");
    await expect.poll(() => threads.first().innerText()).toContain("Ada Lovelace");

    await threads.first().getByRole("button", { name: "Resolve" }).click();
    await threads.first().getByRole("button", { name: "Reopen" }).waitFor();
    await shot("comments");
    await threads.first().getByRole("button", { name: "Reopen" }).click();
    await threads.first().getByRole("button", { name: "Resolve" }).waitFor();
    expect(errors).toEqual([]);
  });

  it("explains itself for the graph tab and for a note that has not synced yet", async () => {
    seed(TEAM, { "Plan.md": "# Plan\n" });
    await openLive("Plan", "Plan");
    await details().getByRole("tab", { name: "Comments" }).click();
    const panel = details().getByRole("tabpanel", { name: "Comments" });
    await panel.getByRole("form", { name: "New comment" }).waitFor();

    await page.getByRole("button", { name: "Tools" }).click();
    await page.getByRole("menu").getByRole("menuitem", { name: "Open graph view" }).click();
    await panel.getByText("Open a note to see its comments.").waitFor();

    await page.getByRole("button", { name: "New note" }).first().click();
    await panel.getByText("The note syncs before it can be commented on.").waitFor();
    expect(errors).toEqual([]);
  });
});

describe("version history", () => {
  it("fetches recent history in the background, opens from a row's menu and the palette, and restores a version", async () => {
    seed(TEAM, { "Plan.md": "# Plan\n\nOld idea.\n", "Ideas.md": "# Ideas\n" });
    seed(TEAM, { "Plan.md": "# Plan\n\nNew idea.\n" });
    await openLive("Plan", "Plan");
    // A while after the vault is ready, the versions of its notes come down without being asked.
    await expect.poll(() => requests("GET", /\/files\/[^/]+\/versions$/).length, { timeout: 20_000 }).toBeGreaterThanOrEqual(2);

    await exactRow("Plan").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Version history…" }).click();
    const dialog = page.getByRole("dialog", { name: "Version history: Plan" });
    const versions = dialog.getByRole("list", { name: "Versions" }).getByRole("button");
    await expect.poll(() => versions.count()).toBe(2);
    await expect.poll(() => versions.first().innerText()).toContain("(current)");
    await dialog.getByText("Choose a version to see what changed since then.").waitFor();
    const restore = dialog.getByRole("button", { name: "Restore this version" });
    await versions.first().click();
    await expect.poll(() => restore.isDisabled()).toBe(true);
    await versions.nth(1).click();
    await expect.poll(() => dialog.getByRole("group", { name: "Changes" }).innerText()).toContain("Old idea.");
    await expect.poll(() => dialog.innerText()).toContain("1 added, 1 removed lines");
    await shot("history");
    await restore.click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => serverText(TEAM, "Plan.md")).toBe("# Plan\n\nOld idea.\n");
    await expect.poll(() => editorText("Plan")).toContain("Old idea.");

    // The command opens the same dialog for the active note; Escape closes it.
    await runCommand("Show version history");
    await expect.poll(() => dialog.getByRole("list", { name: "Versions" }).getByRole("button").count()).toBe(3);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(errors).toEqual([]);
  });
});

describe("conflict copies", () => {
  it("shows the banner on the note and on its copy; Compare and Use the other version take the copy's text and remove it", async () => {
    seed(TEAM, { "Plan.md": "# Plan\n\nShip on Friday.\n", [COPY]: "# Plan\n\nShip on Monday.\n" });
    await openLive("Plan", "Plan");
    const banner = page.getByRole("status").filter({ hasText: "Another version of this note was saved by another device or program while it was being edited here." });
    await banner.waitFor();
    await shot("conflict-banner");

    // The copy says whose copy it is and compares from the original's side.
    await exactRow("Plan (conflict Laptop 2026-01-02 1030)").click();
    // Only the note in front shows its live bar, though both tabs are live.
    await expect.poll(() => page.getByRole("status", { name: "Live editing" }).count()).toBe(1);
    const copyBanner = page.getByRole("status").filter({ hasText: "This is a conflict copy of “Plan”, made when two devices changed it at once." });
    await copyBanner.getByRole("button", { name: "Compare" }).click();
    const dialog = page.getByRole("dialog", { name: "Resolve conflict: Plan" });
    await dialog.getByText("Two devices changed this note at the same time. Lines only in the other version are marked as added.").waitFor();
    const changes = await dialog.getByRole("group", { name: "Changes" }).innerText();
    expect(changes).toContain("Ship on Friday.");
    expect(changes).toContain("Ship on Monday.");
    await expect.poll(() => dialog.innerText()).toContain("From this note to the other version (Plan (conflict Laptop 2026-01-02 1030)):");
    await shot("conflict-dialog");
    await dialog.getByRole("button", { name: "Keep both" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => exactRow("Plan (conflict Laptop 2026-01-02 1030)").count()).toBe(1);

    await exactRow("Plan").click();
    await banner.getByRole("button", { name: "Compare" }).click();
    await dialog.getByRole("button", { name: "Use the other version" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => exactRow("Plan (conflict Laptop 2026-01-02 1030)").count()).toBe(0);
    // The copy's tab closes with it, and lets go of the copy so the deletion can sync.
    await expect.poll(() => page.getByRole("tablist", { name: "Open notes" }).getByRole("tab").allInnerTexts()).toEqual(["Plan"]);
    await expect.poll(() => editorText("Plan")).toContain("Ship on Monday.");
    await expect.poll(() => banner.count()).toBe(0);
    await runCommand("Sync now");
    await expect.poll(() => serverText(TEAM, "Plan.md")).toBe("# Plan\n\nShip on Monday.\n");
    await expect.poll(() => serverText(TEAM, COPY)).toBeUndefined();
    expect(errors).toEqual([]);
  });
});
