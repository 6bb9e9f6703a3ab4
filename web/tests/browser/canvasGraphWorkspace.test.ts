// Canvases and the graph inside the vault workspace of the desktop build, over a fake of the
// program's file commands: a canvas written in its board is the file in the folder, it can be
// edited as text, and the graph draws the vault and the open note's neighbourhood.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser, startStack, type Stack } from "./harness";
import { fileText, folderOf, openDesktop, until, vault, type Native, type OpenedDesktop } from "./desktopNative";
import { screenshotPath } from "./accountPages";

let browser: Browser;
let stack: Stack;

beforeAll(async () => {
  browser = await launchBrowser();
  stack = await startStack("desktop");
});

afterAll(async () => {
  await browser?.close();
  await stack?.close();
});

async function open(hash: string, arrange: Partial<Native>): Promise<OpenedDesktop> {
  const page = await (await browser.newContext({ viewport: { width: 1300, height: 800 } })).newPage();
  page.setDefaultTimeout(10_000);
  return openDesktop(page, stack.web.url, hash, arrange);
}

const BOARD = JSON.stringify({ nodes: [{ id: "a", type: "text", text: "First", x: 0, y: 0, width: 250, height: 60 }], edges: [], kept: 1 }, null, "\t");

describe("canvases and the graph in the workspace", () => {
  it("shows a canvas on its board, writes what is added to the folder, and edits it as text on request", async () => {
    const notes = vault("Notes");
    const folders = { [notes.id]: folderOf({ "Welcome.md": "# Welcome\n\nSee [[Plan]].\n", "Plan.md": "# Plan\n", "Board.canvas": BOARD }) };
    const { page, native, errors } = await open(`#/local/${notes.id}/Welcome`, { vaults: [notes], folders });
    await page.getByRole("tree", { name: "Files" }).getByRole("treeitem", { name: "Board", exact: true }).click();
    const board = page.getByRole("application", { name: "Canvas Board" });
    await board.waitFor();
    await board.getByRole("group", { name: "First" }).waitFor();
    await board.dblclick({ position: { x: 600, y: 420 } });
    await page.getByRole("textbox", { name: "New card" }).waitFor();
    await page.keyboard.type("Added in the workspace");
    await page.keyboard.press("Escape");
    await until(() => (fileText(native.folders[notes.id], "Board.canvas") ?? "").includes("Added in the workspace"), "the canvas written to the folder");
    const written = JSON.parse(fileText(native.folders[notes.id], "Board.canvas")!);
    expect(written.kept).toBe(1);
    expect(written.nodes.map((n: { text: string }) => n.text)).toEqual(["First", "Added in the workspace"]);
    await page.screenshot({ path: screenshotPath("workspace-canvas") });

    await page.getByRole("toolbar", { name: "Canvas tools" }).getByRole("button", { name: "Edit as text" }).click();
    await expect.poll(() => board.count()).toBe(0);
    await expect.poll(() => page.locator('[role="tabpanel"]:not([hidden]) .cm-content').innerText()).toContain('"Added in the workspace"');
    expect(errors).toEqual([]);
  });

  it("completes a link to a canvas with a target that opens it, and creates no note for it", async () => {
    const notes = vault("Notes");
    const folders = { [notes.id]: folderOf({ "Welcome.md": "# Welcome\n", "Board.canvas": BOARD }) };
    const { page, native, errors } = await open(`#/local/${notes.id}/Welcome`, { vaults: [notes], folders });
    const editor = page.getByRole("textbox", { name: "Note Welcome" });
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("See [[Boa");
    await page.getByRole("listbox").getByRole("option", { name: /^Board/ }).click();
    await until(() => (fileText(native.folders[notes.id], "Welcome.md") ?? "").includes("See [[Board.canvas]]"), "the completed link saved");
    await page.keyboard.type(" today");
    await editor.locator('[data-target="Board.canvas"]').click({ modifiers: ["Control"] });
    await page.getByRole("application", { name: "Canvas Board" }).waitFor();
    expect([...native.folders[notes.id]!.keys()].sort()).toEqual(["Board.canvas", "Welcome.md"]);
    expect(errors).toEqual([]);
  });

  it("draws the vault's graph in a tab and the open note's in the sidebar", async () => {
    const notes = vault("Graphs");
    const folders = {
      [notes.id]: folderOf({ "Welcome.md": "# Welcome\n\nSee [[Plan]] and [[Ghost]]. #start\n", "Plan.md": "# Plan\n", "Other.md": "alone" }),
    };
    const { page, errors } = await open(`#/local/${notes.id}/Welcome`, { vaults: [notes], folders });
    await page.getByRole("tree", { name: "Files" }).waitFor();
    await page.getByRole("button", { name: "Tools" }).click();
    await page.getByRole("menu").getByRole("menuitem", { name: "Open graph view" }).click();
    const graph = page.getByRole("img", { name: /^Graph of 3 notes and 1 links\./ });
    await graph.waitFor();
    await page.getByRole("checkbox", { name: "Links to missing notes" }).click();
    await page.getByRole("img", { name: /^Graph of 4 notes and 2 links\./ }).waitFor();
    await page.screenshot({ path: screenshotPath("workspace-graph") });

    // The local graph in the sidebar follows the open note.
    await page.getByRole("tab", { name: "Welcome" }).click();
    await page.getByRole("tab", { name: "Graph", exact: true }).click();
    const local = page.getByRole("complementary").getByRole("img", { name: /^Graph of / });
    await expect.poll(() => local.getAttribute("data-nodes")).toBe("2");
    expect(errors).toEqual([]);
  });
});
