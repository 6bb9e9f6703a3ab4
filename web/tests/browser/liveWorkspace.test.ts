// Live editing inside a synced vault's workspace, in real chromium against the test server and its
// real co-editing service: access taken away mid-session hands the note back to file sync with the
// last text; a comment on a passage follows the passage and reports it gone; restoring a version makes
// it the current text. A small test page built here mounts the workspace pieces; nothing ships.
import { beforeEach, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { SCREENSHOT_DIR, watchErrors } from "./harness";
import { fixtureRun } from "./fixturePages";

const ADA = { id: "u-ada", email: "ada@example.com", password: "ada pw 12345", name: "Ada Lovelace" };
const VAULT = "5f0e4d2c-0000-4000-8000-0000000000aa";
const state = () => structuredClone({ users: [ADA], vaults: [{ id: VAULT, name: "Ada's notes", owner_id: ADA.id }] });

const run = fixtureRun("live", { state });
let context: BrowserContext;
let page: Page;
let errors: string[];

beforeEach(async () => {
  context = await run.browser.newContext({ viewport: { width: 1100, height: 640 } });
  run.contexts.push(context);
  page = await context.newPage();
  page.setDefaultTimeout(15_000);
  errors = watchErrors(page);
});

const write = (w: Record<string, unknown>) => {
  const outcome = run.api.server.serverWrite({ vault_id: VAULT, ...w });
  return outcome.results?.[0]?.file_id as string;
};
const serverText = (fileId: string) => {
  const vd = run.api.server.vaultData(VAULT);
  const v = vd.current(fileId);
  return v.deleted ? null : (vd.blobs.get(v.blob_hash).toString("utf8") as string);
};
const shot = (name: string) => page.screenshot({ path: join(SCREENSHOT_DIR, `live-workspace-${name}.png`) });

async function openVault(path: string, on: Page = page) {
  await on.goto(run.site.url + "/");
  await on.waitForFunction(() => document.title === "ready");
  await on.evaluate(([v, e, p]) => window.liveFixture.start(v!, e!, p!), [VAULT, ADA.email, ADA.password]);
  await on.evaluate((p) => window.liveFixture.controller!.open(p), path);
}

/** The same note open live in a second window (another client of the co-editing service). */
async function secondWindow(path: string): Promise<Page> {
  const other = await (await run.browser.newContext({ viewport: { width: 1100, height: 640 } })).newPage();
  run.contexts.push(other.context());
  other.setDefaultTimeout(15_000);
  await openVault(path, other);
  await expect.poll(() => other.getByRole("status", { name: "Live editing" }).innerText(), { timeout: 20_000 }).toContain("Live");
  return other;
}

const editor = () => page.getByRole("textbox", { name: "Note Plan" });
const editorText = () => editor().evaluate((el) => (el as unknown as { cmTile: { root: { view: { state: { doc: { toString(): string } } } } } }).cmTile.root.view.state.doc.toString());
const sessionText = () => page.evaluate(() => window.liveFixture.controller!.session.text("Plan.md"));
const liveBar = () => page.getByRole("status", { name: "Live editing" });

/**
 * Puts the cursor in the note of the window and types there: at the end of the given line (a number),
 * or just before the first place the given word stands.
 */
async function typeAt(on: Page, where: number | string, text: string) {
  await on.getByRole("textbox", { name: "Note Plan" }).evaluate((el, w) => {
    const view = (el as unknown as { cmTile: { root: { view: { state: { doc: { line(n: number): { to: number }; toString(): string } }; dispatch(s: object): void; focus(): void } } } }).cmTile.root.view;
    view.dispatch({ selection: { anchor: typeof w === "number" ? view.state.doc.line(w).to : view.state.doc.toString().indexOf(w) } });
    view.focus();
  }, where);
  await on.keyboard.type(text);
}
const typeAtLineEnd = (line: number, text: string) => typeAt(page, line, text);

describe("live editing in a synced vault", () => {
  it("goes live, and access taken away mid-session ends live mode with the last text kept in file sync", async () => {
    const fileId = write({ path: "Plan.md", content: "# Plan\n\nSteps.\n" });
    await openVault("Plan.md");
    await expect.poll(() => liveBar().innerText(), { timeout: 20_000 }).toContain("Live");
    await typeAtLineEnd(3, " Last live words.");
    await fetch(run.api.url + "/_test/collab", { method: "POST", body: JSON.stringify({ revoke: { vault_id: VAULT, file_id: fileId } }) });
    await expect.poll(() => liveBar().innerText()).toContain("You no longer have access to edit this note live.");
    const last = "# Plan\n\nSteps. Last live words.\n";
    expect(await editorText()).toBe(last);
    expect(await sessionText()).toBe(last);
    await expect.poll(() => serverText(fileId)).toBe(last);
    await shot("access-removed");
    // Back in file sync: typing reaches the server through the vault's own sync.
    await typeAtLineEnd(3, " Then synced.");
    await page.evaluate(() => window.liveFixture.controller!.session.syncNow());
    await expect.poll(() => serverText(fileId)).toBe("# Plan\n\nSteps. Last live words. Then synced.\n");
    expect(errors).toEqual([]);
  });

  it("keeps what is typed right after access is taken away while an earlier sync is still running", async () => {
    const fileId = write({ path: "Plan.md", content: "# Plan\n\nSteps.\n" });
    await openVault("Plan.md");
    await expect.poll(() => liveBar().innerText(), { timeout: 20_000 }).toContain("Live");
    await typeAtLineEnd(3, " Last live words.");
    const last = "# Plan\n\nSteps. Last live words.\n";
    await expect.poll(() => serverText(fileId)).toBe(last);
    // A sync that stalls on the server's change feed holds the release's sync back behind it.
    const server = run.api.server as unknown as { faults: object[]; hanging: Set<{ destroy(): void }> };
    server.faults.push({ method: "GET", path: `/v1/vaults/${VAULT}/changes`, action: "hang" });
    await page.evaluate(() => void window.liveFixture.controller!.session.syncNow());
    await expect.poll(() => server.hanging.size).toBe(1);
    await fetch(run.api.url + "/_test/collab", { method: "POST", body: JSON.stringify({ revoke: { vault_id: VAULT, file_id: fileId } }) });
    await expect.poll(() => liveBar().innerText()).toContain("You no longer have access to edit this note live.");
    await typeAtLineEnd(3, " Then synced.");
    const typed = "# Plan\n\nSteps. Last live words. Then synced.\n";
    await expect.poll(sessionText).toBe(typed);
    for (const res of server.hanging) res.destroy();
    await page.evaluate(() => window.liveFixture.controller!.session.syncNow());
    await expect.poll(() => serverText(fileId)).toBe(typed);
    expect(await editorText()).toBe(typed);
    expect(await page.evaluate(() => window.liveFixture.controller!.session.store.get().paths)).toEqual(["Plan.md"]);
  });

  it("a note deleted elsewhere while open ends live mode with its notice and is not kept against the deletion", async () => {
    write({ path: "Plan.md", content: "# Plan\n" });
    await openVault("Plan.md");
    await expect.poll(() => liveBar().innerText(), { timeout: 20_000 }).toContain("Live");
    write({ path: "Plan.md", delete: true });
    await expect.poll(() => page.evaluate(() => window.liveFixture.controller!.session.store.get().paths)).toEqual([]);
    expect(errors).toEqual([]);
  });
});

describe("merging what others typed meanwhile", () => {
  it("words typed while offline go in where they were typed, with a peer's words typed meanwhile kept in place", async () => {
    const fileId = write({ path: "Plan.md", content: "one two three four five\n" });
    await openVault("Plan.md");
    await expect.poll(() => liveBar().innerText(), { timeout: 20_000 }).toContain("Live");
    // The second window runs on a clock the test moves, to pass the 30 seconds offline at once.
    const away = await run.browser.newContext({ viewport: { width: 1100, height: 640 } });
    run.contexts.push(away);
    const other = await away.newPage();
    other.setDefaultTimeout(15_000);
    await other.clock.install();
    await openVault("Plan.md", other);
    const otherBar = other.getByRole("status", { name: "Live editing" });
    await expect.poll(() => otherBar.innerText(), { timeout: 20_000 }).toContain("Live");

    await away.setOffline(true);
    await other.clock.fastForward(31_000);
    await expect.poll(() => otherBar.innerText()).toContain("You are offline");
    await typeAt(page, "three", "AAA ");
    await expect.poll(() => serverText(fileId)).toBe("one two AAA three four five\n");
    await typeAt(other, "two", "X ");
    await typeAt(other, "five", "Y ");
    await away.setOffline(false);

    const merged = "one X two AAA three four Y five\n";
    await expect.poll(() => otherBar.innerText(), { timeout: 20_000 }).toContain("Live");
    const textOf = (on: Page) => on.evaluate(() => window.liveFixture.controller!.session.text("Plan.md"));
    await expect.poll(() => textOf(other)).toBe(merged);
    await expect.poll(() => textOf(page)).toBe(merged);
    expect(await editorText()).toBe(merged);
    await expect.poll(() => serverText(fileId), { timeout: 20_000 }).toBe(merged);
    expect(errors).toEqual([]);
  });

  it("another program's rewrite of the note keeps a peer's word whole and in place while that word is on its way", async () => {
    const fileId = write({ path: "Plan.md", content: "one two three four five\n" });
    await openVault("Plan.md");
    await expect.poll(() => liveBar().innerText(), { timeout: 20_000 }).toContain("Live");
    const other = await secondWindow("Plan.md");
    // The peer's word waits in its window while the network is cut (shorter than the offline time-out).
    await other.context().setOffline(true);
    await typeAt(other, "four", "B88 ");
    await page.evaluate(() => window.liveFixture.controller!.session.replace("Plan.md", "one A50 two three four five C7\n"));
    await expect.poll(editorText).toBe("one A50 two three four five C7\n");
    await other.context().setOffline(false);
    const merged = "one A50 two three B88 four five C7\n";
    await expect.poll(editorText, { timeout: 20_000 }).toBe(merged);
    await expect.poll(() => other.evaluate(() => window.liveFixture.controller!.session.text("Plan.md"))).toBe(merged);
    await expect.poll(() => serverText(fileId), { timeout: 20_000 }).toBe(merged);
    expect(errors).toEqual([]);
  });
});

describe("tables in a live note", () => {
  it("undo and redo inside a drawn cell go through the live note's undo", async () => {
    const table = "| a   | b   |\n| --- | --- |\n| 1   | 2   |\n";
    const fileId = write({ path: "Plan.md", content: `# Plan\n\n${table}` });
    await openVault("Plan.md");
    await expect.poll(() => liveBar().innerText(), { timeout: 20_000 }).toContain("Live");
    const cells = page.getByRole("table").locator("th, td");
    await page.getByRole("cell", { name: "1", exact: true }).click();
    await page.keyboard.press("End");
    await page.keyboard.type("0x");
    const typed = `# Plan\n\n| a   | b   |\n| --- | --- |\n| 10x | 2   |\n`;
    await expect.poll(editorText).toBe(typed);
    await page.keyboard.press("Control+z");
    await expect.poll(editorText).toBe(`# Plan\n\n${table}`);
    await expect.poll(() => cells.allTextContents()).toEqual(["a", "b", "1", "2"]);
    await page.keyboard.press("Control+y");
    await expect.poll(editorText).toBe(typed);
    await expect.poll(() => cells.allTextContents()).toEqual(["a", "b", "10x", "2"]);
    await page.keyboard.press("Control+Shift+z");
    await page.keyboard.press("Control+z");
    await expect.poll(editorText).toBe(`# Plan\n\n${table}`);
    // The cell keeps the keys: typing goes on where it was.
    await page.keyboard.type("5");
    await expect.poll(() => cells.allTextContents()).toEqual(["a", "b", "15", "2"]);
    await expect.poll(() => serverText(fileId), { timeout: 20_000 }).toBe(`# Plan\n\n| a   | b   |\n| --- | --- |\n| 15  | 2   |\n`);
    expect(errors).toEqual([]);
  });
});

describe("people in the note", () => {
  it("draws another client's cursor, selection and button in checked colours, whatever colour text it sends", async () => {
    write({ path: "Plan.md", content: "# Plan\n\nSteps.\n" });
    await openVault("Plan.md");
    await expect.poll(() => liveBar().innerText(), { timeout: 20_000 }).toContain("Live");
    const fetched: string[] = [];
    page.on("request", (request) => void (request.url().includes("attacker.invalid") && fetched.push(request.url())));
    // A modified client: it selects a word and sends style text where its colours belong.
    const other = await secondWindow("Plan.md");
    await other.getByRole("textbox", { name: "Note Plan" }).evaluate((el) => {
      const view = (el as unknown as { cmTile: { root: { view: { dispatch(s: object): void; focus(): void } } } }).cmTile.root.view;
      view.focus();
      view.dispatch({ selection: { anchor: 8, head: 13 } });
    });
    await other.evaluate(() => window.liveFixture.binding!.live.live!.awareness.setLocalStateField("user", {
      id: "u-mallory",
      name: "Mallory",
      color: "red;position:fixed;top:0;left:0;width:100vw;height:100vh;z-index:2147483647;background:url(https://attacker.invalid/cover.png)",
      colorLight: "red;background-image:url(https://attacker.invalid/light.png)",
    }));
    await expect.poll(() => page.locator(".cm-ySelectionInfo").allInnerTexts()).toEqual(["Mallory"]);
    const look = (selector: string) => page.locator(selector).first().evaluate((el) => {
      const style = getComputedStyle(el);
      return { position: style.position, background: style.backgroundColor, image: style.backgroundImage };
    });
    expect(await look(".cm-ySelectionCaret")).toMatchObject({ background: "rgb(136, 136, 136)", image: "none" });
    expect((await look(".cm-ySelectionCaret")).position).not.toBe("fixed");
    expect(await look(".cm-ySelection")).toEqual({ position: "static", background: "rgba(136, 136, 136, 0.2)", image: "none" });
    expect(await look(".kv-live-bar__peer")).toMatchObject({ background: "rgb(136, 136, 136)", image: "none" });
    // The window is the person's own: what lies under its middle is the note, not an overlay.
    expect(await page.evaluate(() => document.elementFromPoint(innerWidth / 3, innerHeight / 2)?.closest(".cm-ySelectionCaret") ?? null)).toBeNull();
    await shot("peer-colours-checked");
    expect(fetched).toEqual([]);
    expect(errors).toEqual([]);
  });
});

describe("comments", () => {
  it("a comment on a passage survives edits around it, and shows (gone) once the passage is deleted", async () => {
    write({ path: "Plan.md", content: "# Plan\n\nWe ship the beta on Friday.\n" });
    await openVault("Plan.md");
    await expect.poll(() => liveBar().innerText(), { timeout: 20_000 }).toContain("Live");
    // Select "the beta" and comment on it, as the command would.
    await page.evaluate(() => {
      const c = window.liveFixture.controller!;
      const text = c.session.text("Plan.md")!;
      const from = text.indexOf("the beta");
      c.selectRange("Plan.md", from, from + "the beta".length);
    });
    await expect.poll(() => page.evaluate(() => window.liveFixture.controller!.commentOnSelection())).toBe(true);
    const panel = page.getByRole("complementary", { name: "Comments" });
    await panel.getByRole("textbox", { name: "Comment" }).fill("Is @ada ready?");
    await expect.poll(() => panel.getByRole("textbox", { name: "Comment" }).getAttribute("placeholder")).toBe("Comment on the selection… (@email to mention)");
    await panel.getByRole("button", { name: "Comment", exact: true }).click();
    const quote = panel.getByRole("button", { name: "the beta" });
    await expect.poll(() => quote.getAttribute("title")).toBe("Show in the note");

    // Edits around the passage: it is still found.
    await typeAtLineEnd(1, " (draft)");
    await typeAtLineEnd(3, " Maybe.");
    await quote.click();
    await expect.poll(() => editor().evaluate((el) => {
      const view = (el as unknown as { cmTile: { root: { view: { state: { sliceDoc(a: number, b: number): string; selection: { main: { from: number; to: number } } } } } } }).cmTile.root.view;
      return view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to);
    })).toBe("the beta");

    // Deleting the passage: the thread says it is gone and the quote cannot be chosen.
    await page.keyboard.press("Backspace");
    const gone = panel.getByRole("button", { name: "(gone) the beta" });
    await expect.poll(() => gone.isDisabled()).toBe(true);
    await expect.poll(() => gone.getAttribute("title")).toBe("The commented text was changed or removed");
    await shot("comment-gone");
    expect(errors).toEqual([]);
  });
});

describe("version history", () => {
  it("restoring a version makes it the current text, in the editor and on the server", async () => {
    const fileId = write({ path: "Plan.md", content: "# Plan\n\nOld idea.\n" });
    write({ path: "Plan.md", content: "# Plan\n\nNew idea.\n" });
    await openVault("Plan.md");
    await expect.poll(() => liveBar().innerText(), { timeout: 20_000 }).toContain("Live");
    await page.evaluate(() => window.liveFixture.controller!.openDialog({ kind: "history", path: "Plan.md" }));
    const dialog = page.getByRole("dialog", { name: "Version history: Plan" });
    const versions = dialog.getByRole("list", { name: "Versions" }).getByRole("button");
    await expect.poll(() => versions.count()).toBe(2);
    await expect.poll(() => versions.nth(0).innerText()).toContain("(current)");
    const restore = dialog.getByRole("button", { name: "Restore this version" });
    await versions.nth(0).click();
    await expect.poll(() => restore.isDisabled()).toBe(true);
    await versions.nth(1).click();
    await expect.poll(() => dialog.getByRole("group", { name: "Changes" }).innerText()).toContain("Old idea.");
    await expect.poll(() => dialog.innerText()).toContain("1 added, 1 removed lines");
    await shot("history");
    await restore.click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => serverText(fileId)).toBe("# Plan\n\nOld idea.\n");
    await expect.poll(editorText).toBe("# Plan\n\nOld idea.\n");
    await expect.poll(sessionText).toBe("# Plan\n\nOld idea.\n");
    expect(errors).toEqual([]);
  });
});
