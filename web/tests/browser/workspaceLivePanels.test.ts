// The note's comments, its version history and conflict copies in the vault page of the web build,
// against the test server and its co-editing service, driven as a person would: the Comments tab of
// the note details, "Version history…" in a row's menu and the command palette, and the banner above
// a note that two devices changed at once.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchBrowser, startStack, watchErrors, type Stack } from "./harness";
import { screenshotPath, signIn } from "./accountPages";

const ADA = { email: "ada@example.com", password: "correct horse battery", name: "Ada Lovelace" };
const GRACE = { email: "grace@example.com", password: "another good password", name: "Grace Hopper" };
const TEAM = "5b2f3c4d-6e7f-4081-9203-b4c5d6e7f809";
const COPY = "Plan (conflict Laptop 2026-01-02 1030).md";

const state = () =>
  structuredClone({
    users: [ADA, GRACE],
    vaults: [{ id: TEAM, name: "Team handbook", workspace_id: "w1" }],
    workspaces: [{ id: "w1", name: "Acme", members: [{ email: ADA.email, role: "admin" }, { email: GRACE.email, role: "member" }] }],
  });

let browser: Browser;
let stack: Stack;
let context: BrowserContext;
let page: Page;
let errors: string[];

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
  context = await browser.newContext({ serviceWorkers: "block", viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  page.setDefaultTimeout(15_000);
  errors = watchErrors(page);
  await signIn(page, stack, ADA);
  await page.waitForURL((u) => u.pathname === "/");
});

const write = (path: string, content: string) => stack.api.server.serverWrite({ vault_id: TEAM, path, content });
const shot = (name: string) => page.screenshot({ path: screenshotPath(`workspace-live-${name}`) });
const tree = () => page.getByRole("tree", { name: "Files" });
const row = (name: string) => tree().getByRole("treeitem", { name, exact: true });
const editor = (title: string) => page.getByRole("textbox", { name: `Note ${title}` });
const editorText = (title: string) => editor(title).innerText();
const details = () => page.getByRole("complementary", { name: "Note details" });
const serverText = async (path: string) => {
  const vault = (await (await fetch(`${stack.api.url}/_test/vaults/${TEAM}`)).json()) as { files: { path: string; hash: string; deleted: boolean }[] };
  const file = vault.files.find((f) => f.path === path && !f.deleted);
  return file ? (await fetch(`${stack.api.url}/_test/vaults/${TEAM}/blobs/${file.hash}`)).text() : undefined;
};
const requests = (method: string, pattern: RegExp) =>
  (stack.api.server.log as { method: string; path: string }[]).filter((r) => r.method === method && pattern.test(r.path));

async function openNote(slug: string, title: string) {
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
    write("Plan.md", "# Plan\n\nWe ship the beta on Friday.\n");
    await openNote("Plan", "Plan");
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
    expect(await panel.getByRole("form", { name: "New comment" }).innerText()).toMatch(/We ship the beta on Friday\.\s+\(remove\)/);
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
    expect(await threads.first().innerText()).toContain("Ada Lovelace");

    await threads.first().getByRole("button", { name: "Resolve" }).click();
    await threads.first().getByRole("button", { name: "Reopen" }).waitFor();
    await shot("comments");
    await threads.first().getByRole("button", { name: "Reopen" }).click();
    await threads.first().getByRole("button", { name: "Resolve" }).waitFor();
    expect(errors).toEqual([]);
  });

  it("explains itself for the graph tab and for a note that has not synced yet", async () => {
    write("Plan.md", "# Plan\n");
    await openNote("Plan", "Plan");
    await details().getByRole("tab", { name: "Comments" }).click();
    const panel = details().getByRole("tabpanel", { name: "Comments" });
    await panel.getByRole("form", { name: "New comment" }).waitFor();

    await page.getByRole("button", { name: "Tools" }).hover();
    await page.getByRole("menu").getByRole("menuitem", { name: "Open graph view" }).click();
    await panel.getByText("Open a note to see its comments.").waitFor();

    await page.getByRole("button", { name: "New note" }).first().click();
    await panel.getByText("The note syncs before it can be commented on.").waitFor();
    expect(errors).toEqual([]);
  });
});

describe("version history", () => {
  it("fetches recent history in the background, opens from a row's menu and the palette, and restores a version", async () => {
    write("Plan.md", "# Plan\n\nOld idea.\n");
    write("Plan.md", "# Plan\n\nNew idea.\n");
    write("Ideas.md", "# Ideas\n");
    await openNote("Plan", "Plan");
    // A while after the vault is ready, the versions of its notes come down without being asked.
    await expect.poll(() => requests("GET", /\/files\/[^/]+\/versions$/).length, { timeout: 20_000 }).toBeGreaterThanOrEqual(2);

    await row("Plan").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Version history…" }).click();
    const dialog = page.getByRole("dialog", { name: "Version history: Plan" });
    const versions = dialog.getByRole("list", { name: "Versions" }).getByRole("button");
    await expect.poll(() => versions.count()).toBe(2);
    expect(await versions.first().innerText()).toContain("(current)");
    await dialog.getByText("Choose a version to see what changed since then.").waitFor();
    const restore = dialog.getByRole("button", { name: "Restore this version" });
    await versions.first().click();
    await expect.poll(() => restore.isDisabled()).toBe(true);
    await versions.nth(1).click();
    await expect.poll(() => dialog.getByRole("group", { name: "Changes" }).innerText()).toContain("Old idea.");
    expect(await dialog.innerText()).toContain("1 added, 1 removed lines");
    await shot("history");
    await restore.click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => serverText("Plan.md")).toBe("# Plan\n\nOld idea.\n");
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
    write("Plan.md", "# Plan\n\nShip on Friday.\n");
    write(COPY, "# Plan\n\nShip on Monday.\n");
    await openNote("Plan", "Plan");
    const banner = page.getByRole("status").filter({ hasText: "Another version of this note came from a device that edited it at the same time." });
    await banner.waitFor();
    await shot("conflict-banner");

    // The copy says whose copy it is and compares from the original's side.
    await row("Plan (conflict Laptop 2026-01-02 1030)").click();
    // Only the note in front shows its live bar, though both tabs are live.
    await expect.poll(() => page.getByRole("status", { name: "Live editing" }).count()).toBe(1);
    const copyBanner = page.getByRole("status").filter({ hasText: "This is a conflict copy of “Plan”, made when two devices changed it at once." });
    await copyBanner.getByRole("button", { name: "Compare" }).click();
    const dialog = page.getByRole("dialog", { name: "Resolve conflict: Plan" });
    await dialog.getByText("Two devices changed this note at the same time. Lines only in the other version are marked as added.").waitFor();
    const changes = await dialog.getByRole("group", { name: "Changes" }).innerText();
    expect(changes).toContain("Ship on Friday.");
    expect(changes).toContain("Ship on Monday.");
    expect(await dialog.innerText()).toContain("From this note to the other version (Plan (conflict Laptop 2026-01-02 1030)):");
    await shot("conflict-dialog");
    await dialog.getByRole("button", { name: "Keep both" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await row("Plan (conflict Laptop 2026-01-02 1030)").count()).toBe(1);

    await row("Plan").click();
    await banner.getByRole("button", { name: "Compare" }).click();
    await dialog.getByRole("button", { name: "Use the other version" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => row("Plan (conflict Laptop 2026-01-02 1030)").count()).toBe(0);
    // The copy's tab closes with it, and lets go of the copy so the deletion can sync.
    expect(await page.getByRole("tablist", { name: "Open notes" }).getByRole("tab").allInnerTexts()).toEqual(["Plan"]);
    await expect.poll(() => editorText("Plan")).toContain("Ship on Monday.");
    expect(await banner.count()).toBe(0);
    await runCommand("Sync now");
    await expect.poll(() => serverText("Plan.md")).toBe("# Plan\n\nShip on Monday.\n");
    await expect.poll(() => serverText(COPY)).toBeUndefined();
    expect(errors).toEqual([]);
  });
});
