// The canvas board in chromium: dragging, connecting, writing, undoing and reopening a canvas on a
// page that mounts the board with a fake host, under the desktop program's content policy.
import { beforeEach, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { DESKTOP_CSP, SCREENSHOT_DIR, watchErrors } from "./harness";
import { fixtureRun } from "./fixturePages";
import type { MountOptions } from "./fixtures/canvas/main";

interface Card {
  id: string;
  type: string;
  x: number;
  y: number;
  width: number;
  height: number;
  [field: string]: unknown;
}

interface Doc {
  nodes: Card[];
  edges: { id: string; fromNode: string; toNode: string; [field: string]: unknown }[];
  [field: string]: unknown;
}

const run = fixtureRun("canvas", { csp: DESKTOP_CSP });
let context: BrowserContext;
let page: Page;
let errors: string[];

async function open(options: { touch?: boolean } = {}) {
  await context?.close();
  context = await run.browser.newContext({
    viewport: { width: 1000, height: 700 },
    ...(options.touch ? { hasTouch: true, isMobile: true } : {}),
  });
  page = await context.newPage();
  errors = watchErrors(page);
  await page.goto(run.site.url + "/index.html");
  await page.waitForFunction(() => window.canvasFixture !== undefined);
}

beforeEach(() => open());

const card = (id: string, x: number, y: number, extra: Partial<Card> = {}): Card => ({
  id, type: "text", text: id, x, y, width: 200, height: 100, ...extra,
});

async function mount(doc: Doc | string, options: Omit<MountOptions, "text"> = {}) {
  const text = typeof doc === "string" ? doc : JSON.stringify(doc, null, "\t");
  await page.evaluate(({ text, options }) => window.canvasFixture.mount({ ...options, text }), { text, options });
  await board().waitFor();
}

const board = () => page.getByRole("application", { name: /^Canvas / });
const saved = async (): Promise<Doc> => JSON.parse((await page.evaluate(() => window.canvasFixture.text())) ?? "null");
const writes = () => page.evaluate(() => window.canvasFixture.calls.writes.length);
const cardBox = async (locator: Locator) => (await locator.boundingBox())!;
const centreOf = (box: { x: number; y: number; width: number; height: number }) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });

async function drag(from: { x: number; y: number }, to: { x: number; y: number }, steps = 8) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

const zoom = () => page.locator(".kv-canvas-layer").evaluate((el) => new DOMMatrix(getComputedStyle(el).transform).a);

describe("canvas board", () => {
  it("drags cards, undoes and redoes the drag in one step, and keeps a group's cards together", async () => {
    await mount({
      nodes: [
        { id: "g", type: "group", label: "Team", x: 0, y: 0, width: 500, height: 300 },
        card("in", 40, 60),
        card("half", 420, 60),
        card("out", 700, 400),
      ],
      edges: [],
    });
    const z = await zoom();
    const out = page.getByRole("group", { name: "out" });
    const start = centreOf(await cardBox(out));
    // A mouse move of under 2 world units moves nothing and saves nothing.
    await drag(start, { x: start.x + z * 1.5, y: start.y });
    expect(await writes()).toBe(0);
    await drag(start, { x: start.x - 100, y: start.y - 50 });
    let doc = await saved();
    expect(doc.nodes.find((n) => n.id === "out")).toMatchObject({ x: Math.round(700 - 100 / z), y: Math.round(400 - 50 / z) });
    // The group's label moves it with the card wholly inside it; the card half inside stays.
    const label = page.locator(".kv-canvas-group-label", { hasText: "Team" });
    const grab = centreOf(await cardBox(label));
    await drag(grab, { x: grab.x + 60, y: grab.y + 30 });
    doc = await saved();
    const dx = Math.round(60 / z);
    expect(doc.nodes.map((n) => [n.id, n.x])).toEqual([["g", dx], ["in", 40 + dx], ["half", 420], ["out", Math.round(700 - 100 / z)]]);
    await board().press("Control+z");
    expect((await saved()).nodes.map((n) => n.x)).toEqual([0, 40, 420, Math.round(700 - 100 / z)]);
    await board().press("Control+z");
    expect((await saved()).nodes.map((n) => [n.x, n.y])).toEqual([[0, 0], [40, 60], [420, 60], [700, 400]]);
    await board().press("Control+Shift+z");
    expect((await saved()).nodes[3]).toMatchObject({ x: Math.round(700 - 100 / z) });
    expect(errors).toEqual([]);
  });

  it("connects cards from an edge dot, to the card on top or to a new card, and reopens as saved", async () => {
    await mount({
      nodes: [card("a", 0, 0), card("under", 400, 0, { width: 300, height: 200 }), card("top", 450, 50)],
      edges: [],
      version: "kept",
    });
    await page.getByRole("group", { name: "a" }).click();
    const dot = page.locator("[data-node=a] [data-side=right]");
    await drag(centreOf(await cardBox(dot)), centreOf(await cardBox(page.getByRole("group", { name: "top" }))));
    let doc = await saved();
    expect(doc.edges).toEqual([{ id: expect.stringMatching(/^[0-9a-f]{16}$/), fromNode: "a", fromSide: "right", toNode: "top", toSide: "left" }]);
    await expect.poll(() => page.locator(".kv-canvas-edge[data-selected]").count()).toBe(1);

    // Released on empty space: a new card there, joined, selected and ready for writing.
    await page.getByRole("group", { name: "a" }).click();
    const bottom = centreOf(await cardBox(page.locator("[data-node=a] [data-side=bottom]")));
    await page.mouse.move(bottom.x, bottom.y);
    await page.mouse.down();
    await page.mouse.move(bottom.x + 20, bottom.y + 150, { steps: 6 });
    await page.screenshot({ path: join(SCREENSHOT_DIR, "canvas-connecting.png") });
    await page.mouse.up();
    const writing = page.getByRole("textbox", { name: "New card" });
    await expect.poll(() => writing.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type("Gamma");
    await page.keyboard.press("Escape");
    doc = await saved();
    expect(doc.nodes).toHaveLength(4);
    const gamma = doc.nodes[3]!;
    expect(gamma).toMatchObject({ type: "text", text: "Gamma", width: 250, height: 60 });
    expect(doc.edges[1]).toMatchObject({ fromNode: "a", fromSide: "bottom", toNode: gamma.id, toSide: "top" });
    // One step made the card and its arrow; one undo takes both back.
    await board().press("Control+z");
    expect((await saved()).nodes.map((n) => n.text)).toEqual(["a", "under", "top", ""]);
    await board().press("Control+z");
    expect((await saved()).nodes).toHaveLength(3);
    await board().press("Control+Shift+z");
    await board().press("Control+Shift+z");

    // Reload the page and open the file as it was written: the same cards and arrows, fields kept.
    const text = (await page.evaluate(() => window.canvasFixture.text()))!;
    await page.reload();
    await page.waitForFunction(() => window.canvasFixture !== undefined);
    errors = watchErrors(page);
    await mount(text);
    await expect.poll(() => page.locator(".kv-canvas-edge").count()).toBe(2);
    await expect.poll(() => page.getByRole("group", { name: "Gamma" }).count()).toBe(1);
    expect((await saved()).version).toBe("kept");
    expect(await writes()).toBe(0);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "canvas-connected.png") });
    expect(errors).toEqual([]);
  });

  it("follows a change from elsewhere, and undo then takes back only its own step", async () => {
    await mount({ nodes: [card("mine", 0, 0), card("theirs", 400, 0)], edges: [] });
    await page.getByRole("group", { name: "mine" }).click();
    await board().press("ArrowRight");
    expect((await saved()).nodes[0]!.x).toBe(10);
    const elsewhere: Doc = { nodes: [card("mine", 10, 0, { color: "2" }), card("theirs", 900, 300), card("new", 0, 400)], edges: [] };
    await page.evaluate((text) => window.canvasFixture.receive(text), JSON.stringify(elsewhere, null, "\t"));
    await expect.poll(() => page.getByRole("group", { name: "new" }).count()).toBe(1);
    const before = await writes();
    await board().press("Control+z");
    expect(await writes()).toBe(before + 1);
    const doc = await saved();
    expect(doc.nodes.map((n) => [n.id, n.x, n.y, n.color])).toEqual([
      ["mine", 0, 0, "2"],
      ["theirs", 900, 300, undefined],
      ["new", 0, 400, undefined],
    ]);
  });

  it("writes in cards, labels arrows and groups, and grows a card to fit", async () => {
    await mount({
      nodes: [card("a", 0, 0, { height: 60 }), card("b", 400, 0), { id: "g", type: "group", x: -50, y: 300, width: 300, height: 200 }],
      edges: [{ id: "e", fromNode: "a", toNode: "b", label: "old" }],
    });
    await page.getByRole("group", { name: "a" }).dblclick();
    const area = page.getByRole("textbox", { name: "New card" });
    await area.press("End");
    await area.pressSequentially("\nline 2\nline 3\nline 4\nline 5");
    await board().click({ position: { x: 900, y: 650 } });
    let doc = await saved();
    expect(doc.nodes[0]!.text).toBe("a\nline 2\nline 3\nline 4\nline 5");
    const grown = doc.nodes[0]!.height;
    expect(grown).toBeGreaterThan(60);
    // Shortening the text never shrinks it.
    await page.getByRole("group", { name: "a" }).dblclick();
    await area.fill("short");
    await area.press("Escape");
    doc = await saved();
    expect(doc.nodes[0]).toMatchObject({ text: "short", height: grown });

    await page.locator(".kv-canvas-edge-hit").dblclick({ force: true });
    const label = page.getByRole("textbox", { name: "Label" });
    await expect.poll(() => label.inputValue()).toBe("old");
    await label.fill("  ");
    await label.press("Enter");
    expect((await saved()).edges[0]).not.toHaveProperty("label");

    await page.getByRole("group", { name: "Group" }).dblclick({ position: { x: 100, y: 100 } });
    const group = page.getByRole("textbox", { name: "Add group" });
    await group.fill("Later");
    await group.press("Enter");
    expect((await saved()).nodes[2]!.label).toBe("Later");
    expect(errors).toEqual([]);
  });

  it("draws the four kinds of cards, text as a little Markdown and never as HTML", async () => {
    await mount(
      {
        nodes: [
          { id: "g", type: "group", x: -40, y: -60, width: 700, height: 340, label: "Ideas", color: "5" },
          { id: "t", type: "text", x: 0, y: 0, width: 250, height: 120, text: "# Plan\n- **a** b\n<b>x</b>", color: "1" },
          { id: "f", type: "file", x: 350, y: 0, width: 250, height: 160, file: "Notes/Plan.md" },
          { id: "p", type: "file", x: 350, y: 400, width: 160, height: 140, file: "pic.png" },
          { id: "l", type: "link", x: 0, y: 400, width: 300, height: 100, url: "https://example.com/page" },
          { id: "x", type: "link", x: 0, y: 550, width: 300, height: 100, url: "ftp://x.y" },
          { id: "m", type: "file", x: 550, y: 550, width: 250, height: 100, file: "Gone.md" },
        ],
        edges: [
          { id: "e1", fromNode: "t", toNode: "f", label: "leads to" },
          { id: "e2", fromNode: "t", toNode: "l", fromEnd: "arrow", toEnd: "none", color: "4" },
        ],
      },
      { files: { "Notes/Plan.md": "---\ntitle: x\n---\n# Plan\nSome **bold** text", "pic.png": "" } },
    );
    const text = page.getByRole("group", { name: "Plan" }).first();
    await expect.poll(() => text.locator("p").allInnerTexts()).toEqual(["Plan", "• a b", "<b>x</b>"]);
    await expect.poll(() => text.locator("strong").allInnerTexts()).toEqual(["a"]);
    expect(await text.locator("p").first().evaluate((p) => Number(getComputedStyle(p).fontWeight))).toBeGreaterThanOrEqual(600);
    await expect.poll(() => page.locator("[data-node=t] b").count()).toBe(0);
    const file = page.locator("[data-node=f]");
    await expect.poll(() => file.locator(".kv-canvas-card-body p").allInnerTexts()).toEqual(["Plan", "Some bold text"]);
    await file.getByRole("button", { name: "Open" }).click();
    expect(await page.evaluate(() => window.canvasFixture.calls.opened)).toEqual(["Notes/Plan.md"]);
    await expect.poll(() => page.getByRole("img", { name: "pic" }).count()).toBe(1);
    await expect.poll(() => page.locator("[data-node=m] p").allInnerTexts()).toEqual(["Gone.md is not in this vault."]);
    await expect.poll(() => page.locator("[data-node=m]").getByRole("button").count()).toBe(0);
    const link = page.locator("[data-node=l] a");
    await expect.poll(() => link.getAttribute("href")).toBe("https://example.com/page");
    await expect.poll(() => link.getAttribute("rel")).toBe("noopener noreferrer");
    await expect.poll(() => link.getAttribute("target")).toBe("_blank");
    await expect.poll(() => page.locator("[data-node=x] a").count()).toBe(0);
    await expect.poll(() => page.locator("[data-node=x] .kv-canvas-url").innerText()).toBe("ftp://x.y");
    await expect.poll(() => page.locator("iframe").count()).toBe(0);
    // One end mark each: the second arrow's is at its start.
    expect(await page.locator("[data-edge=e1] .kv-canvas-edge-line").evaluate((el) => [el.getAttribute("marker-start"), !!el.getAttribute("marker-end")])).toEqual([null, true]);
    expect(await page.locator("[data-edge=e2] .kv-canvas-edge-line").evaluate((el) => [!!el.getAttribute("marker-start"), el.getAttribute("marker-end")])).toEqual([true, null]);
    // The file card follows the vault.
    await page.evaluate(() => window.canvasFixture.setFile("Notes/Plan.md", null));
    await expect.poll(() => file.locator(".kv-canvas-card-body p").allInnerTexts()).toEqual(["Notes/Plan.md is not in this vault."]);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "canvas-cards.png") });
    expect(errors).toEqual([]);
  });

  it("adds, colours and deletes from the toolbar and its pickers", async () => {
    await mount('{"nodes": [], "edges": []}', { files: { "Notes/Plan.md": "plan", "Notes/Other.md": "x", ".korvel/settings.json": "{}", "Board.canvas": "" } });
    await expect.poll(() => board().innerText()).toContain("This canvas is empty. Double-click to add a card.");
    const tools = page.getByRole("toolbar", { name: "Canvas tools" });
    await expect.poll(() => tools.getByRole("button", { name: "Color" }).isDisabled()).toBe(true);
    await expect.poll(() => tools.getByRole("button", { name: "Delete selected" }).isDisabled()).toBe(true);

    await tools.getByRole("button", { name: "Add note" }).click();
    const find = page.getByRole("searchbox", { name: "Find a note" });
    await expect.poll(() => page.getByRole("list", { name: "Choose a note" }).getByRole("button").allInnerTexts()).toEqual([
      "Plan\nNotes",
      "Other\nNotes",
      "Board",
    ]);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "canvas-note-picker.png") });
    await find.fill("zzz");
    await expect.poll(() => page.getByText("No notes match.").count()).toBe(1);
    await find.fill("oth");
    await find.press("Enter");
    let doc = await saved();
    expect(doc.nodes).toEqual([expect.objectContaining({ type: "file", file: "Notes/Other.md", width: 400, height: 300 })]);

    await tools.getByRole("button", { name: "Add web page" }).click();
    const address = page.getByRole("textbox", { name: "Web address" });
    await expect.poll(() => address.inputValue()).toBe("https://");
    await address.fill("example");
    await address.press("Enter");
    expect((await saved()).nodes).toHaveLength(1);
    await address.fill(" https://example.com/a ");
    await address.press("Enter");
    doc = await saved();
    expect(doc.nodes[1]).toMatchObject({ type: "link", url: "https://example.com/a", width: 400, height: 120 });

    // Both selected, grouped, coloured, then the colour taken away from one.
    await board().focus();
    await board().press("Control+a");
    await tools.getByRole("button", { name: "Add group" }).click();
    doc = await saved();
    const box = { x: Math.min(doc.nodes[1]!.x, doc.nodes[2]!.x), y: Math.min(doc.nodes[1]!.y, doc.nodes[2]!.y) };
    expect(doc.nodes[0]).toMatchObject({ type: "group", label: "Group", x: box.x - 40, y: box.y - 60 });
    await tools.getByRole("button", { name: "Color" }).click();
    await page.getByRole("button", { name: "Color 3" }).waitFor();
    await page.screenshot({ path: join(SCREENSHOT_DIR, "canvas-colors.png") });
    await page.getByRole("button", { name: "Color 3" }).click();
    expect((await saved()).nodes.map((n) => n.color)).toEqual(["3", undefined, undefined]);
    await tools.getByRole("button", { name: "Color" }).click();
    await page.getByRole("button", { name: "No color" }).click();
    expect((await saved()).nodes[0]).not.toHaveProperty("color");
    await tools.getByRole("button", { name: "Delete selected" }).click();
    expect((await saved()).nodes).toHaveLength(2);
    expect(errors).toEqual([]);
  });

  it("deletes an arrow alone, or a card with its arrows, from the keyboard", async () => {
    await mount({
      nodes: [card("a", 0, 0), card("b", 400, 0), card("c", 0, 300)],
      edges: [{ id: "ab", fromNode: "a", toNode: "b" }, { id: "ac", fromNode: "a", toNode: "c" }],
    });
    await page.locator("[data-edge=ab] .kv-canvas-edge-hit").click({ force: true });
    await board().press("Delete");
    let doc = await saved();
    expect([doc.nodes.length, doc.edges.map((e) => e.id)]).toEqual([3, ["ac"]]);
    await page.getByRole("group", { name: "a" }).click();
    await board().press("Backspace");
    doc = await saved();
    expect([doc.nodes.map((n) => n.id), doc.edges]).toEqual([["b", "c"], []]);
  });

  it("zooms at the pointer with Ctrl and the wheel, pans with the wheel, and fits", async () => {
    await mount({ nodes: [card("a", 0, 0)], edges: [] });
    const target = page.getByRole("group", { name: "a" });
    const before = await cardBox(target);
    await page.mouse.move(before.x + 10, before.y + 10);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -300);
    await page.keyboard.up("Control");
    await expect.poll(zoom).toBeCloseTo(Math.E, 2);
    const after = await cardBox(target);
    // The point under the pointer stays where it was.
    expect(after.x + (10 * after.width) / before.width).toBeCloseTo(before.x + 10, 0);
    await page.mouse.wheel(50, 0);
    expect((await cardBox(target)).x).toBeCloseTo(after.x - 50, 0);
    await page.getByRole("button", { name: "Zoom to fit" }).click();
    await expect.poll(zoom).toBe(1);
    expect(await writes()).toBe(0);
  });

  it("adds a file dropped from the file list, or dragged with a vault path, where it was dropped", async () => {
    await mount({ nodes: [card("a", 0, 0)], edges: [] }, { files: { "Notes/Plan.md": "plan" } });
    const z = await zoom();
    const a = await cardBox(page.getByRole("group", { name: "a" }));
    await page.evaluate(
      ({ x, y }) =>
        document.querySelector("[data-file-drop]")!.dispatchEvent(new CustomEvent("korvel:file-drop", { detail: { path: "Notes/Plan.md", x, y }, bubbles: true })),
      { x: a.x + 100, y: a.y + 300 },
    );
    let doc = await saved();
    expect(doc.nodes[1]).toMatchObject({ type: "file", file: "Notes/Plan.md", width: 400, height: 300, x: Math.round(100 / z - 200), y: Math.round(300 / z - 150) });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("application");
    await page.evaluate(({ x, y }) => {
      const data = new DataTransfer();
      data.setData("application/x-korvel-path", "Other.md");
      const target = document.querySelector("[data-file-drop]")!;
      target.dispatchEvent(new DragEvent("dragover", { dataTransfer: data, clientX: x, clientY: y, bubbles: true, cancelable: true }));
      target.dispatchEvent(new DragEvent("drop", { dataTransfer: data, clientX: x, clientY: y, bubbles: true, cancelable: true }));
    }, { x: a.x, y: a.y });
    doc = await saved();
    expect(doc.nodes[2]).toMatchObject({ type: "file", file: "Other.md", x: -200, y: -150 });
  });

  it("offers repair for a file it cannot read", async () => {
    await mount("{ not json", { editAsText: true });
    const alert = page.getByRole("alert");
    await expect.poll(() => alert.innerText()).toContain("This canvas file could not be read. Fix it as text, or start over.");
    await alert.getByRole("button", { name: "Edit as text" }).click();
    expect(await page.evaluate(() => window.canvasFixture.calls.editAsText)).toBe(1);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "canvas-broken.png") });
    await alert.getByRole("button", { name: "Start an empty canvas" }).click();
    expect(await page.evaluate(() => window.canvasFixture.text())).toBe('{\n\t"nodes": [],\n\t"edges": []\n}');
    await expect.poll(() => page.getByRole("alert").count()).toBe(0);
  });
});

describe("canvas board on a touch screen", () => {
  beforeEach(() => open({ touch: true }));

  // Several fingers at once go through the browser's own input; one session keeps the sequence.
  async function fingers() {
    const session = await context.newCDPSession(page);
    return (type: "touchStart" | "touchMove" | "touchEnd", points: { x: number; y: number; id: number }[]) =>
      session.send("Input.dispatchTouchEvent", { type, touchPoints: points });
  }

  it("pinches to zoom, double-taps to add a card, and keeps the card above the keyboard", async () => {
    await mount({ nodes: [card("a", 0, 0)], edges: [] });
    await expect.poll(() => page.getByRole("toolbar").getByRole("button", { name: "Undo" }).count()).toBe(1);
    await expect.poll(() => page.getByRole("toolbar").getByRole("button", { name: "Zoom in" }).count()).toBe(0);
    const z0 = await zoom();
    const touch = await fingers();
    await touch("touchStart", [{ x: 400, y: 300, id: 1 }]);
    await touch("touchStart", [{ x: 400, y: 300, id: 1 }, { x: 500, y: 300, id: 2 }]);
    await touch("touchMove", [{ x: 350, y: 300, id: 1 }, { x: 550, y: 300, id: 2 }]);
    await touch("touchEnd", []);
    await expect.poll(zoom).toBeCloseTo(Math.min(3, z0 * 2), 5);

    // Double tap on the background near the bottom: a new card, written in, moved into sight.
    await page.setViewportSize({ width: 1000, height: 400 });
    await page.touchscreen.tap(850, 370);
    await page.touchscreen.tap(852, 371);
    const area = page.getByRole("textbox", { name: "New card" });
    await expect.poll(() => area.evaluate((el) => el === document.activeElement)).toBe(true);
    const box = (await page.locator(`[data-node]:has(textarea)`).boundingBox())!;
    expect(box.y + box.height).toBeLessThanOrEqual(400 - 16 + 1);
    await page.keyboard.type("by finger");
    await page.touchscreen.tap(100, 100);
    expect((await saved()).nodes[1]).toMatchObject({ text: "by finger" });
    await page.getByRole("button", { name: "Undo" }).click();
    expect((await saved()).nodes[1]).toMatchObject({ text: "" });
    await page.screenshot({ path: join(SCREENSHOT_DIR, "canvas-touch.png") });

    // A long press on a card opens it for writing.
    const held = await cardBox(page.getByRole("group", { name: "a", exact: true }));
    await touch("touchStart", [{ x: held.x + 30, y: held.y + 30, id: 3 }]);
    await expect.poll(() => page.getByRole("textbox", { name: "New card" }).count(), { timeout: 3000 }).toBe(1);
    await touch("touchEnd", []);
    await expect.poll(() => page.getByRole("textbox", { name: "New card" }).inputValue()).toBe("a");
    expect(errors).toEqual([]);
  });
});
