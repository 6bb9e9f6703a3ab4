// The note editor in chromium: typing, clicking and pasting on a page that mounts it with a fake
// host, under the desktop program's content policy.
import { beforeEach, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { DESKTOP_CSP, SCREENSHOT_DIR, watchErrors } from "./harness";
import { fixtureRun } from "./fixturePages";
import type { MountOptions } from "./fixtures/editor/main";
import { longNote } from "../../packages/editor/src/test-support/longNote";

const run = fixtureRun("editor", { csp: DESKTOP_CSP });
let page: Page;
let errors: string[];

beforeEach(async () => {
  await page?.close();
  page = await run.browser.newPage({ viewport: { width: 1000, height: 800 } });
  errors = watchErrors(page);
  await page.goto(run.site.url + "/index.html");
  await page.waitForFunction(() => window.fixture !== undefined);
});

async function mount(options: MountOptions) {
  await page.evaluate((o) => window.fixture.mount(o), options);
}

const doc = () => page.evaluate(() => window.fixture.editor().getDoc());
const head = () => page.evaluate(() => window.fixture.editor().view.state.selection.main.head);
const lines = () => page.locator(".cm-line").allTextContents();
const calls = () => page.evaluate(() => window.fixture.calls);

describe("live preview", () => {
  it("hides the syntax, and shows it on the line being edited", async () => {
    await mount({ doc: "# Title\n\nSome **bold** and [[Plan|the plan]]\n\n- [ ] task" });
    // A loaded machine may not have parsed the note within the first slice: the preview follows.
    await expect.poll(lines).toEqual(["Title", "", "Some bold and the plan", "", " task"]);
    // Only the piece under the cursor shows its marks.
    await page.getByText("bold").click();
    await expect.poll(lines).toEqual(["Title", "", "Some **bold** and the plan", "", " task"]);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    await expect.poll(lines).toEqual(["# Title", "", "Some bold and the plan", "", " task"]);
    await page.keyboard.press("End");
    await page.keyboard.type(" more");
    expect(await doc()).toBe("# Title more\n\nSome **bold** and [[Plan|the plan]]\n\n- [ ] task");
    expect(await page.evaluate(() => window.fixture.lastText())).toBe(await doc());
    // Clicking away renders the whole note again.
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    await expect.poll(lines).toEqual(["Title more", "", "Some bold and the plan", "", " task"]);
    await page.getByRole("checkbox", { name: "Task" }).click();
    expect(await doc()).toBe("# Title more\n\nSome **bold** and [[Plan|the plan]]\n\n- [x] task");
    await expect.poll(() => page.getByRole("checkbox", { name: "Completed task" }).isChecked()).toBe(true);
    expect(errors).toEqual([]);
  });

  it("renders math and diagrams, and runs nothing a note wrote", async () => {
    let dialogs = 0;
    page.on("dialog", (dialog) => {
      dialogs++;
      void dialog.dismiss();
    });
    await mount({
      doc: [
        "$$\n\\frac{a}{b}\n$$",
        "",
        "Inline $x^2$ and $\\href{javascript:alert(1)}{y}$.",
        "",
        "```mermaid\ngraph TD\n  A[\"<img src=x onerror=alert(1)>\"] --> B\n  click A call alert(2)\n```",
        "",
        "```mermaid\nnot a diagram at all\n```",
        "",
        "<img src=x onerror=alert(3)> <script>alert(4)</script>",
      ].join("\n"),
    });
    await expect.poll(() => page.locator(".cm-kv-math-block .katex-display").count()).toBe(1);
    await expect.poll(() => page.locator(".cm-kv-math .katex").count()).toBe(3);
    await expect.poll(() => page.locator(".cm-kv-diagram[data-rendered=true] svg").count(), { timeout: 20_000 }).toBe(1);
    await expect.poll(() => page.locator(".cm-kv-diagram.cm-kv-render-error").innerText()).toMatch(/^Diagram error: ./);
    expect(await page.evaluate(() => Array.from(document.querySelectorAll("body > :not(#page)"), (e) => e.outerHTML.slice(0, 200)))).toEqual([]);
    await page.locator(".cm-kv-diagram svg .node").first().click();
    await expect.poll(() => page.locator(".cm-content a[href^='javascript'], .cm-content [onerror], .cm-content script").count()).toBe(0);
    // Pressing on a drawn block shows its source.
    await page.locator(".cm-kv-math-block").click();
    await expect.poll(() => page.locator(".cm-kv-math-block").count()).toBe(0);
    expect(dialogs).toBe(0);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "editor-math-diagram.png") });
  });

  it("shows the alternative text of an image the page may not load", async () => {
    const note = "![a cat](http://127.0.0.1:9/cat.png)\n\n![](file:///etc/x.png)";
    await mount({ doc: note });
    await expect.poll(() => page.locator(".cm-kv-embed-missing").allTextContents()).toEqual(["a cat", "file:///etc/x.png"]);
    await expect.poll(() => page.locator("img.cm-kv-image").count()).toBe(0);
    expect(await doc()).toBe(note);
  });

  it("numbers the lines of drawn blocks", async () => {
    await mount({ doc: "# Head\n\n$$\na\nb\nc\n$$\n\n| a |\n| - |\n| 1 |\n| 2 |", lineNumbers: true });
    await expect.poll(() => page.locator(".cm-kv-gutter-range").first().innerText()).toBe("3\n7");
    const rows = page.locator(".cm-kv-gutter-table > span");
    await expect.poll(() => rows.allTextContents()).toEqual(["9", "11", "12"]);
    await expect.poll(() => rows.evaluateAll((spans) => spans.map((s) => (s as HTMLElement).style.visibility))).toEqual(["", "", ""]);
    await expect.poll(() => page.locator(".cm-lineNumbers .cm-kv-gutter-h1").count()).toBe(1);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "editor-line-numbers.png") });
  });
});

describe("tables", () => {
  const TABLE = "| a | b |\n|---|--:|\n| 1 | 2 |\n\nafter";

  it("writes an edit in a drawn table back into the note", async () => {
    await mount({ doc: TABLE });
    await page.locator("td", { hasText: "1" }).click();
    await page.keyboard.press("End");
    await page.keyboard.type("0|x");
    expect(await doc()).toBe("| a     |   b |\n| ----- | --: |\n| 10\\|x |   2 |\n\nafter");
    await expect.poll(() => page.locator("td").first().innerText()).toBe("10|x");
    // Tab selects the next cell's text, so typing replaces it; past the last cell a row is added.
    await page.keyboard.press("Tab");
    await page.keyboard.type("22");
    await page.keyboard.press("Tab");
    await page.keyboard.type("new");
    expect(await doc()).toBe("| a     |   b |\n| ----- | --: |\n| 10\\|x |  22 |\n| new   |     |\n\nafter");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("new");
    // Undo and redo inside a cell are the editor's own history, and the cells follow.
    await page.keyboard.press("Control+z");
    expect(await doc()).toContain("| ne    |");
    await expect.poll(() => page.locator("td").allTextContents()).toEqual(["10|x", "22", "ne", ""]);
    await page.keyboard.press("Control+Shift+z");
    expect(await doc()).toContain("| new   |");
    await expect.poll(() => page.locator("td").allTextContents()).toEqual(["10|x", "22", "new", ""]);
    await page.keyboard.press("Control+z");
    await expect.poll(() => page.locator("td").allTextContents()).toEqual(["10|x", "22", "ne", ""]);
    // Leaving downward puts the cursor on the line after the table.
    await page.locator("td", { hasText: "22" }).click();
    await page.keyboard.press("Escape");
    expect(await head()).toBe((await doc()).indexOf("\n\nafter") + 1);
    expect(errors).toEqual([]);
  });

  it("keeps a table being typed as text until the cursor leaves it, then draws it", async () => {
    await mount({ doc: "Garden\n\n" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+End");
    // At a person's speed: the drawn table must not take over the keys while the rows are typed.
    for (const line of ["| Plant | Bed |", "|---|---|", "| Tomato | A |"]) {
      await page.keyboard.type(line, { delay: 125 });
      await page.keyboard.press("Enter");
    }
    const typed = "Garden\n\n| Plant | Bed |\n|---|---|\n| Tomato | A |\n";
    expect(await doc()).toBe(typed);
    await expect.poll(() => page.getByRole("table").locator("th, td").allTextContents()).toEqual(["Plant", "Bed", "Tomato", "A"]);
    await page.screenshot({ path: join(SCREENSHOT_DIR, "editor-table-typed.png") });
    expect(await doc()).toBe(typed);
    // The cursor put into the drawn table (as the outline or a search does) goes into its cell.
    await page.evaluate((at) => {
      const { view } = window.fixture.editor();
      view.dispatch({ selection: { anchor: at } });
      view.focus();
    }, typed.indexOf("Tomato"));
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Tomato");
    expect(await doc()).toBe(typed);
    expect(errors).toEqual([]);
  });

  it("pastes lines into a cell as one line", async () => {
    await mount({ doc: TABLE });
    await page.locator("td", { hasText: "1" }).click();
    await page.keyboard.press("End");
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/plain", " one\r\n  two \nthree ");
      document.activeElement!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    expect((await doc()).split("\n")[2]).toBe("| 1 one two three |   2 |");
    await expect.poll(() => page.locator("td").first().textContent()).toBe("1 one two three ");
  });

  it("keeps \\r\\n line breaks and the cursor in the cell being typed in", async () => {
    await mount({ doc: TABLE.replaceAll("\n", "\r\n") });
    await page.locator("td", { hasText: "2" }).click();
    await page.keyboard.press("End");
    await page.keyboard.type("5");
    expect(await doc()).toBe("| a   |   b |\r\n| --- | --: |\r\n| 1   |  25 |\r\n\r\nafter");
    const cell = await page.evaluate(() => {
      const { state } = window.fixture.editor().view;
      const line = state.doc.lineAt(state.selection.main.head);
      return [line.number, line.text.slice(0, state.selection.main.head - line.from)];
    });
    expect(cell).toEqual([3, "| 1   |  "]);
    // The bar's table tools act on that cell.
    await page.getByRole("button", { name: "− Row" }).click();
    expect(await doc()).toBe("| a   |   b |\r\n| --- | --: |\r\n\r\nafter");
  });

  it("follows the editor's cursor into a new table's cell, and leaves it with the arrows", async () => {
    await mount({ doc: "text" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("End");
    await page.getByRole("button", { name: "Insert table" }).click();
    await page.getByRole("grid").press("Enter");
    await expect.poll(() => page.evaluate(() => [document.activeElement?.tagName, String(getSelection())])).toEqual(["TH", "Column 1"]);
    await page.keyboard.type("Name");
    expect((await doc()).split("\n")[2]).toBe("| Name | Column 2 | Column 3 |");
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowDown");
    await page.keyboard.type("!");
    expect((await doc()).split("\n").slice(-2)).toEqual(["|      |          |          |", "!"]);
  });

  // A Tab aligns the whole table: the lines drawn before it are kept and their text replaced, and
  // they must come out as an editor opened on the aligned table draws them.
  it("aligns a hand-written table on Tab in the lines it has drawn", async () => {
    const rows = Array.from({ length: 60 }, (_, i) => `| row ${i} | ${i * 7} | *some* words ${i % 13} |`);
    const source = ["text", "| Name | Amount | Note |", "| --- | ---: | :---: |", ...rows, "after"].join("\n");
    /** The drawn lines' markup by line number. */
    const drawnLines = async () =>
      new Map(
        await page.evaluate(() => {
          const { view } = window.fixture.editor();
          return [...view.contentDOM.querySelectorAll(".cm-line")].map((line) => [view.state.doc.lineAt(view.posAtDOM(line)).number, line.outerHTML] as const);
        }),
      );
    await mount({ doc: source, livePreview: false });
    await page.evaluate(() => {
      const { view } = window.fixture.editor();
      view.dispatch({ selection: { anchor: view.state.doc.line(33).from + 3 }, scrollIntoView: true });
      view.focus();
    });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const before = await page.evaluate(() => {
      const kept = ((window as unknown as { kept: Set<Element> }).kept = new Set(window.fixture.editor().view.contentDOM.querySelectorAll(".cm-line")));
      return kept.size;
    });
    await page.keyboard.press("Tab");
    const aligned = await doc();
    expect(aligned.split("\n").slice(32, 34)).toEqual(["| row 29 |    203 | *some* words 3  |", "| row 30 |    210 | *some* words 4  |"]);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const drawn = await drawnLines();
    const selection = await page.evaluate(() => window.fixture.editor().view.state.selection.main.toJSON());
    const kept = await page.evaluate(() => {
      const { kept } = window as unknown as { kept: Set<Element> };
      return [...window.fixture.editor().view.contentDOM.querySelectorAll(".cm-line")].filter((line) => kept.has(line)).length;
    });
    expect(kept).toBeGreaterThan(before / 2);

    await mount({ doc: aligned, livePreview: false });
    await page.evaluate((range) => {
      const { view } = window.fixture.editor();
      view.dispatch({ selection: { anchor: range.anchor, head: range.head }, scrollIntoView: true });
      view.focus();
    }, selection);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const fresh = await drawnLines();
    const both = [...drawn.keys()].filter((n) => fresh.has(n));
    expect(both).toContain(34);
    expect(both.length).toBeGreaterThan(20);
    for (const n of both) expect(drawn.get(n), `line ${n}`).toBe(fresh.get(n));
  });

  it("inserts a table from the picker and moves with Tab in the source", async () => {
    await mount({ doc: "text", livePreview: false });
    await page.locator(".cm-content").click();
    await page.keyboard.press("End");
    await page.getByRole("button", { name: "Insert table" }).click();
    await expect.poll(() => page.getByRole("grid", { name: "2 × 3" }).count()).toBe(1);
    const grid = page.getByRole("grid");
    await grid.press("ArrowUp");
    await grid.press("ArrowLeft");
    await expect.poll(() => grid.getAttribute("aria-label")).toBe("1 × 2");
    await grid.press("Enter");
    await page.keyboard.type("Name");
    await page.keyboard.press("Tab");
    await page.keyboard.type("Value");
    expect(await doc()).toBe("text\n\n| Name | Value |\n| ---- | -------- |\n|      |          |");
  });
});

describe("links and files", () => {
  it("opens safe links and never an unsafe one", async () => {
    let popups = 0;
    let dialogs = 0;
    page.on("popup", () => popups++);
    page.on("dialog", (dialog) => {
      dialogs++;
      void dialog.dismiss();
    });
    await mount({ doc: "[bad](javascript:alert(1)) [data](data:text/html,<script>alert(1)</script>) [ok](https://a.example/x)\n\n[[Plan]] www.example.com #idea" });
    const before = page.url();
    await expect.poll(() => page.locator(".cm-kv-link").allTextContents()).toEqual(["ok", "www.example.com"]);
    await page.getByText("bad").click();
    await page.getByText("bad").click({ modifiers: ["Control"] });
    await page.getByText("data").click({ modifiers: ["Control"] });
    expect((await calls()).openLink).toEqual([]);
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    await page.getByText("ok").click();
    await page.getByText("Plan").click();
    await page.getByText("www.example.com").click({ modifiers: ["Control"] });
    await page.getByText("idea").click();
    await page.getByText("idea").click({ modifiers: ["Control"] });
    expect(await calls()).toMatchObject({
      openLink: [
        ["https://a.example/x", "url", true],
        ["Plan", "wikilink", false],
        ["https://www.example.com", "url", true],
      ],
      openTag: ["idea"],
    });
    expect([popups, dialogs, page.url()]).toEqual([0, 0, before]);
  });

  it("completes wiki links after [[ with the host's answer, which may come later", async () => {
    await mount({ doc: "", candidateDelay: 50 });
    await page.locator(".cm-content").click();
    await page.keyboard.type("See [[pla");
    const options = page.locator(".cm-tooltip-autocomplete li");
    await expect.poll(() => options.allTextContents()).toEqual(["Projects/PlanProjects", "Archive/PlanArchive"]);
    // A list that just opened ignores keys for a moment, so fast typing never picks by accident.
    await page.waitForTimeout(150);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    expect(await doc()).toBe("See [[Archive/Plan]]");
    expect(await head()).toBe("See [[Archive/Plan]]".length);
  });

  it("saves a pasted image through the host and embeds it", async () => {
    await mount({ doc: "Before\n" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+End");
    await page.evaluate(async () => {
      // A 1×1 PNG, as a screenshot tool would put it on the clipboard.
      const bytes = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], "pasted.png", { type: "image/png" }));
      document.activeElement!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await expect.poll(doc).toBe("Before\n![[pasted.png]]");
    expect((await calls()).saveFiles).toEqual(["pasted.png"]);
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    const image = page.locator("img.cm-kv-image");
    await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(1);
    await expect.poll(() => image.getAttribute("src")).toMatch(/^blob:/);
  });

  it("inserts dropped files where they fall, one embed per line", async () => {
    await mount({ doc: "first line\nsecond line" });
    const target = await page.getByText("second").boundingBox();
    await page.evaluate(({ x, y }) => {
      const data = new DataTransfer();
      data.items.add(new File(["a"], "a.png", { type: "image/png" }));
      data.items.add(new File(["b"], "b.png", { type: "image/png" }));
      const content = document.querySelector(".cm-content")!;
      content.dispatchEvent(new DragEvent("drop", { dataTransfer: data, clientX: x, clientY: y, bubbles: true, cancelable: true }));
    }, { x: target!.x + 1, y: target!.y + target!.height / 2 });
    await expect.poll(doc).toBe("first line\n![[a.png]]\n![[b.png]]second line");
  });

  it("leaves files pasted into a read-only note alone", async () => {
    await mount({ doc: "text", readOnly: true });
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(["a"], "a.png", { type: "image/png" }));
      const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
      document.querySelector(".cm-content")!.dispatchEvent(event);
    });
    expect((await calls()).saveFiles).toEqual([]);
    expect(await doc()).toBe("text");
  });
});

describe("editor", () => {
  it("loads vim mode when it is asked for, and finds text from the search panel at the top", async () => {
    await mount({ doc: "one two three" });
    await page.locator(".cm-content").click();
    await page.evaluate(() => window.fixture.editor().setVim(true));
    await page.keyboard.press("Escape");
    await page.keyboard.press("0");
    await page.keyboard.press("x");
    expect(await doc()).toBe("ne two three");
    await page.evaluate(() => window.fixture.editor().setVim(false));
    await page.keyboard.press("Control+f");
    const panel = page.locator(".cm-panels-top .cm-search");
    await expect.poll(() => panel.count()).toBe(1);
    await page.keyboard.type("three");
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => {
      const { state } = window.fixture.editor().view;
      return state.sliceDoc(state.selection.main.from, state.selection.main.to);
    })).toBe("three");
  });
});

describe("a long note", () => {
  /** The markup of the lines around the cursor, once the editor shows the whole note parsed. */
  async function linesAroundCursor() {
    try {
      await expect.poll(() => page.evaluate(() => window.fixture.parsed())).toBe(true);
    } catch (error) {
      // Where the parse stood tells a slow machine from a parse that stopped short.
      throw new Error(`the note was not parsed to its end: ${await page.evaluate(() => window.fixture.parseState())}`, { cause: error });
    }
    // Blocks drawn above once parsed change the heights there: the cursor is brought back into view.
    await page.evaluate(() => {
      const { view } = window.fixture.editor();
      view.dispatch({ selection: view.state.selection, scrollIntoView: true });
    });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    return page.evaluate(() => {
      const { view } = window.fixture.editor();
      const at = view.state.doc.lineAt(view.state.selection.main.head).number;
      const out: string[] = [];
      for (let n = Math.max(1, at - 15); n <= Math.min(view.state.doc.lines, at + 15); n++) {
        const node = view.domAtPos(view.state.doc.line(n).from).node;
        out.push((node instanceof Element ? node : node.parentElement)!.closest(".cm-line")?.outerHTML ?? `line ${n} not drawn`);
      }
      return out;
    });
  }

  async function jumpToMiddle() {
    await page.evaluate(() => {
      const { view } = window.fixture.editor();
      const middle = view.state.doc.lineAt(view.state.doc.length >> 1).to;
      view.dispatch({ selection: { anchor: middle }, scrollIntoView: true });
      view.focus();
    });
  }

  // Keys typed at once after a jump into the middle of a megabyte note come before the text above
  // it is parsed; the note is parsed around them. What is drawn in the end, colours and preview,
  // must be what an editor opened on the typed text draws.
  it("draws the middle it jumped to and typed in as an editor opened on the typed text does", async () => {
    // Fences without a language: code in one is parsed with the note, never waiting for a language
    // to load, so the whole note gets parsed.
    const note = longNote(30000).replaceAll("```js", "```");
    for (const livePreview of [true, false]) {
      await mount({ doc: note, livePreview });
      await jumpToMiddle();
      await page.keyboard.type("Some *more* [[Plan]] #tag ");
      await page.keyboard.press("Enter");
      await page.keyboard.type("```\nconst a = 1;");
      const typed = await linesAroundCursor();
      const text = await doc();
      const head = await page.evaluate(() => window.fixture.editor().view.state.selection.main.head);

      await mount({ doc: text, livePreview });
      await page.evaluate((anchor) => {
        const { view } = window.fixture.editor();
        view.dispatch({ selection: { anchor }, scrollIntoView: true });
        view.focus();
      }, head);
      expect(typed, `live preview ${livePreview ? "on" : "off"}`).toEqual(await linesAroundCursor());
      expect(typed.join("\n")).toContain("const");
    }
  });
});

describe("formatting bar", () => {
  it("formats the selection and keeps it", async () => {
    await mount({ doc: "one word" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Control+ArrowLeft");
    await page.getByRole("button", { name: "Bold" }).click();
    expect(await doc()).toBe("one **word**");
    await page.keyboard.press("Control+b");
    expect(await doc()).toBe("one word");
    await page.getByRole("button", { name: "Italic" }).click();
    await page.keyboard.type("WORD");
    expect(await doc()).toBe("one *WORD*");
    await page.getByRole("button", { name: "Bold" }).hover();
    await expect.poll(() => page.getByRole("tooltip").first().innerText()).toBe("Bold (Ctrl+B)");
  });

  it("ends bold and italic typed with their keys, leaving no stray marks", async () => {
    for (const [key, want] of [["b", "one **two** three"], ["i", "one *two* three"]]) {
      await mount({ doc: "" });
      await page.locator(".cm-content").click();
      await page.keyboard.type("one ");
      await page.keyboard.press(`Control+${key}`);
      await page.keyboard.type("two");
      await page.keyboard.press(`Control+${key}`);
      await page.keyboard.type(" three");
      expect(await doc()).toBe(want);
    }
  });

  it("is all disabled in a read-only note", async () => {
    await mount({ doc: "text", readOnly: true });
    const buttons = page.getByRole("toolbar", { name: "Formatting" }).getByRole("button");
    expect(await buttons.evaluateAll((list) => list.every((b) => (b as HTMLButtonElement).disabled))).toBe(true);
  });
});

describe("look", () => {
  it("follows the light and dark themes", async () => {
    const sample = [
      "---\ntags: [a]\n---",
      "# A heading",
      "Text with **bold**, *italic*, ==highlight==, `code`, [a link](https://a.example), [[Wiki link]] and #tag. %%comment%%",
      "> [!tip] A callout",
      "> with a body",
      "",
      "- [x] done task",
      "- bullet",
      "",
      "| Name | Value |\n|:--|--:|\n| one | 1 |",
      "",
      "```js\nconst x = 1; // note\n```",
    ].join("\n");
    for (const theme of ["light", "dark"] as const) {
      await mount({ doc: sample, theme });
      await page.screenshot({ path: join(SCREENSHOT_DIR, `editor-${theme}.png`) });
      const text = await page.locator(".cm-content").evaluate((el) => getComputedStyle(el).color);
      expect(text).toBe(theme === "light" ? "rgb(28, 27, 25)" : "rgb(245, 244, 242)");
    }
  });
});
