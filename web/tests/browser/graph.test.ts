// The graph panel in chromium: the WebGL drawing of a vault's notes and links, filtering, colour
// groups, the local graph and opening from a dot, on a page with a vault in memory.
import { beforeEach, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { DESKTOP_CSP, SCREENSHOT_DIR, watchErrors } from "./harness";
import { fixtureRun } from "./fixturePages";
import type { MountOptions } from "./fixtures/graph/main";

const run = fixtureRun("graph", { csp: DESKTOP_CSP });
let page: Page;
let errors: string[];

beforeEach(async () => {
  await page?.close();
  page = await run.browser.newPage({ viewport: { width: 1000, height: 760 } });
  errors = watchErrors(page);
  await page.goto(run.site.url + "/index.html");
  await page.waitForFunction(() => window.graphFixture !== undefined);
});

/** Forty notes in three tag groups, each linking two others; a plan linking one note and a ghost. */
function vault(): Record<string, string | null> {
  const files: Record<string, string | null> = {};
  for (let i = 0; i < 40; i++) files[`Notes/Note ${i}.md`] = `[[Note ${(i * 7 + 3) % 40}]] [[Note ${(i * 3 + 1) % 40}]] #t${i % 4}`;
  files["Plan.md"] = "[[Note 1]] [[Ghost]] and [[ghost]] ![[pic.png]] #work/x";
  files["Lonely.md"] = "no links";
  files["pic.png"] = null;
  return files;
}

async function mount(options: MountOptions) {
  await page.evaluate((o) => window.graphFixture.mount(o), options);
}

const drawing = () => page.getByRole("img", { name: /^Graph of / });
const nodeCount = async () => Number(await drawing().getAttribute("data-nodes"));
const settled = () => page.waitForFunction(() => !window.graphFixture.laying(), null, { timeout: 15_000 });

describe("graph view", () => {
  it("draws the vault with WebGL, names it for assistive technology, and filters it with the search syntax", async () => {
    await mount({ files: vault() });
    await expect.poll(() => drawing().getAttribute("aria-label")).toBe(
      "Graph of 42 notes and 77 links. Use the file list, backlinks, or quick switcher to move between notes with the keyboard.",
    );
    await expect.poll(() => page.locator(".kv-graph-drawing canvas").count()).toBeGreaterThan(0);
    expect(await page.evaluate(() => !!document.querySelector<HTMLCanvasElement>(".kv-graph-drawing canvas")!.getContext("webgl2"))).toBe(true);
    await settled();
    // Every link drawn, once and straight.
    const lines = await page.evaluate(() => window.graphFixture.lines());
    expect([lines.length, new Set(lines).size, lines.filter((line) => line.endsWith("(curved)"))]).toEqual([77, 77, []]);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "graph-global.png") });

    const filter = page.getByRole("searchbox", { name: "Filter graph" });
    await expect.poll(() => filter.getAttribute("placeholder")).toBe("Filter (words, path:, tag:, file:)");
    await filter.fill("tag:t1");
    await expect.poll(nodeCount).toBe(10);
    await filter.fill("note 1 -note");
    await expect.poll(nodeCount).toBe(0);
    await filter.fill("file:plan");
    await expect.poll(nodeCount).toBe(1);
    await page.getByRole("checkbox", { name: "Links to missing notes" }).click();
    await page.getByRole("checkbox", { name: "Attachments" }).click();
    await page.getByRole("checkbox", { name: "Tags" }).click();
    await filter.fill("");
    // One missing note for "Ghost" and "ghost", the picture, and five tags.
    await expect.poll(nodeCount).toBe(42 + 1 + 1 + 5);
    // The drawing takes the data just after the panel shows its count.
    await expect.poll(() => page.evaluate(() => window.graphFixture.look("?ghost"))).toMatchObject({ kind: "missing" });
    await page.getByRole("checkbox", { name: "Notes without links" }).click();
    await expect.poll(nodeCount).toBe(48);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "graph-options.png") });

    // Remembered for this vault and mode: a new panel starts where this one was left.
    const stored = await page.evaluate(() => localStorage.getItem("korvel.graph.global.v1"));
    expect(JSON.parse(stored!)).toMatchObject({ tags: true, attachments: true, missing: true, orphans: false, filter: "" });
    await mount({ files: vault() });
    await expect.poll(() => page.getByRole("checkbox", { name: "Tags" }).getAttribute("aria-checked")).toBe("true");
    await expect.poll(nodeCount).toBe(48);
    await mount({ files: vault(), vaultId: "other" });
    await expect.poll(nodeCount).toBe(42);
    expect(errors).toEqual([]);
  });

  it("keeps dots where they are when notes change, and puts a new note beside the note linking to it", async () => {
    await mount({ files: vault() });
    await settled();
    const before = await page.evaluate(() => window.graphFixture.positions());
    const edited = await page.evaluate(() => {
      window.graphFixture.setFile("Notes/Note 5.md", "[[Note 38]] [[Note 16]] #t1 more words");
      return window.graphFixture.positions();
    });
    expect(edited).toEqual(before);
    // A new note without links lands somewhere; the others stay.
    const added = await page.evaluate(() => {
      window.graphFixture.setFile("New idea.md", "fresh");
      return window.graphFixture.positions();
    });
    for (const [id, at] of Object.entries(before)) expect(added[id]).toEqual(at);
    // A new note that a placed note links to starts beside it.
    const beside = await page.evaluate(() => {
      window.graphFixture.setFile("Notes/Note 6.md", "[[Note 21]] [[Note 19]] [[Another]]");
      window.graphFixture.setFile("Another.md", "[[Note 6]]");
      const p = window.graphFixture.positions();
      return { note: p["Notes/Note 6.md"]!, added: p["Another.md"]! };
    });
    expect(Math.abs(beside.added[0] - beside.note[0])).toBeLessThanOrEqual(2.5);
    expect(Math.abs(beside.added[1] - beside.note[1])).toBeLessThanOrEqual(2.5);
    expect(await nodeCount()).toBe(44);
  });

  it("leaves nothing on the page from the renderer it made ahead, and draws the first graph after it", async () => {
    expect(await page.evaluate(() => ({ hidden: document.querySelectorAll("[aria-hidden='true']").length, canvases: document.querySelectorAll("canvas").length })))
      .toEqual({ hidden: 0, canvases: 0 });
    await mount({ files: vault() });
    await page.waitForFunction(() => window.graphFixture.timeline.firstFrame > 0);
    expect(await nodeCount()).toBe(42);
    expect(errors).toEqual([]);
  });

  it("lights up a hovered dot's neighbourhood and opens what is clicked", async () => {
    await mount({ files: vault() });
    await settled();
    const at = (await page.evaluate(() => window.graphFixture.screenPoint("Notes/Note 1.md")))!;
    await page.mouse.move(at.x, at.y);
    await expect.poll(() => page.evaluate(() => window.graphFixture.labels().sort())).toEqual(
      ["Notes/Note 0.md", "Notes/Note 1.md", "Notes/Note 10.md", "Notes/Note 34.md", "Notes/Note 4.md", "Plan.md"].sort(),
    );
    await page.screenshot({ path: join(SCREENSHOT_DIR, "graph-hover.png") });
    await page.mouse.click(at.x, at.y);
    // A second click soon after is the renderer's double click, not a second opening.
    await page.waitForTimeout(400);
    await page.keyboard.down("Control");
    await page.mouse.click(at.x, at.y);
    await page.keyboard.up("Control");
    expect(await page.evaluate(() => window.graphFixture.calls.opened)).toEqual([
      { node: { id: "Notes/Note 1.md", label: "Note 1", kind: "note" }, newPane: false },
      { node: { id: "Notes/Note 1.md", label: "Note 1", kind: "note" }, newPane: true },
    ]);
    // A note written elsewhere redraws the graph (and starts the layout again, so this comes
    // after the clicks); the dot under the pointer stays lit.
    await page.evaluate(() => window.graphFixture.setFile("Notes/Note 50.md", "# Note 50\n\nwritten again"));
    await expect.poll(() => page.evaluate(() => "Notes/Note 50.md" in window.graphFixture.positions())).toBe(true);
    await expect.poll(() => page.evaluate(() => window.graphFixture.labels().sort())).toEqual(
      ["Notes/Note 0.md", "Notes/Note 1.md", "Notes/Note 10.md", "Notes/Note 34.md", "Notes/Note 4.md", "Plan.md"].sort(),
    );
  });

  it("draws a graph opened after another as a new one, whatever was done to the first", async () => {
    await mount({ files: vault() });
    await settled();
    // The first graph zoomed in, with a dot under the pointer.
    // Zoomed about the dot, which stays in sight.
    const dot = (await page.evaluate(() => window.graphFixture.screenPoint("Notes/Note 1.md")))!;
    await page.mouse.move(dot.x, dot.y);
    await page.mouse.wheel(0, -400);
    await expect.poll(() => page.evaluate(() => window.graphFixture.camera().ratio)).toBeLessThan(0.9);
    await expect.poll(async () => {
      const at = (await page.evaluate(() => window.graphFixture.screenPoint("Notes/Note 1.md")))!;
      await page.mouse.move(at.x, at.y);
      return page.evaluate(() => window.graphFixture.camera().hovering);
    }).toBe(true);

    await mount({ files: { "A.md": "[[B]] [[C]]", "B.md": "[[C]]", "C.md": "" }, openFile: "A.md", theme: "dark" });
    await page.waitForFunction(() => window.graphFixture.timeline.firstFrame > 0);
    expect(await page.evaluate(() => window.graphFixture.camera())).toEqual({ x: 0.5, y: 0.5, ratio: 1, angle: 0, hovering: false });
    expect(await nodeCount()).toBe(3);
    expect(Object.keys(await page.evaluate(() => window.graphFixture.positions())).sort()).toEqual(["A.md", "B.md", "C.md"]);
    expect(await page.evaluate(() => window.graphFixture.lines())).toEqual(["A.md - B.md", "A.md - C.md", "B.md - C.md"]);
    // Only the open note's label: no dot lit from before.
    await expect.poll(() => page.evaluate(() => window.graphFixture.labels())).toEqual(["A.md"]);
    // A click reaches the new graph's handler once, and nothing of the first graph's.
    await settled();
    const b = (await page.evaluate(() => window.graphFixture.screenPoint("B.md")))!;
    await page.mouse.click(b.x, b.y);
    await expect.poll(() => page.evaluate(() => window.graphFixture.calls.opened)).toEqual([
      { node: { id: "B.md", label: "B", kind: "note" }, newPane: false },
    ]);
    expect(errors).toEqual([]);
  });

  it("colours dots by colour groups, the first matching group winning", async () => {
    await mount({ files: vault() });
    await page.getByRole("button", { name: "Add group" }).click();
    await page.getByRole("button", { name: "Add group" }).click();
    await expect.poll(() => page.getByRole("textbox", { name: "Group 1 query" }).getAttribute("placeholder")).toBe("path:Projects or tag:work");
    await page.getByRole("textbox", { name: "Group 1 query" }).fill("tag:work");
    await page.getByRole("textbox", { name: "Group 2 query" }).fill("plan");
    await expect.poll(() => page.getByLabel("Group 2 color").inputValue()).toBe("#c42b2b");
    await expect.poll(() => page.evaluate(() => window.graphFixture.look("Plan.md")?.color)).toBe("#3452c7");
    await page.getByRole("button", { name: "Remove group 1" }).click();
    await expect.poll(() => page.evaluate(() => window.graphFixture.look("Plan.md")?.color)).toBe("#c42b2b");
    // A blank query colours nothing.
    await page.getByRole("textbox", { name: "Group 1 query" }).fill(" ");
    await expect.poll(() => page.evaluate(() => window.graphFixture.look("Plan.md")?.color)).not.toBe("#c42b2b");
  });

  it("shows the open note's neighbourhood in local mode, to the chosen depth", async () => {
    await mount({ files: vault(), mode: "local", openFile: null });
    expect(await nodeCount()).toBe(0);
    await page.evaluate(() => window.graphFixture.setOpenFile("Plan.md"));
    await expect.poll(nodeCount).toBe(2);
    const depth = page.getByRole("slider", { name: "Depth" });
    await expect.poll(() => depth.getAttribute("aria-valuetext")).toBe("1 link");
    await depth.focus();
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => depth.getAttribute("aria-valuetext")).toBe("2 links");
    // Plan, Note 1, and Note 1's neighbours.
    await expect.poll(nodeCount).toBe(6);
    await page.getByRole("searchbox", { name: "Filter graph" }).fill("path:notes/");
    // The open note stays although the filter drops it.
    await expect.poll(nodeCount).toBe(6);
    expect(await page.evaluate(() => window.graphFixture.look("Plan.md"))).not.toBeNull();
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("korvel.graph.local.v1")))!)).toMatchObject({ depth: 2 });
    await settled();
    await page.screenshot({ path: join(SCREENSHOT_DIR, "graph-local.png") });
  });
});
