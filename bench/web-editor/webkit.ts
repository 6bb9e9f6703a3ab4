// The editor's keys, search as you type and opening a 10,000-note vault in WebKitGTK, the engine the
// desktop program draws its page with, beside the same figures in chromium, in one run: each browser
// gets the benchmarks' pages in turn (this benchmark's editor page, the screens benchmark's search
// panel, the workspace benchmark's vault opening), as browsers.ts drives them. Started by
// `node bench/web-editor/run.mjs --webkit`, which bundles this file.
import { serveDir } from "../../web/tests/browser/harness";
import { printMachine, print } from "../web-driver";
import { percentile, spread } from "../web-stats";
import { inEachBrowser, type Browser } from "./browsers";
// @ts-expect-error plain JavaScript fixtures shared with the web-core benchmark
import { bigNote } from "../web-core/fixtures.mjs";
import { firstTabs, reload, typeInto, watchKeys, type Tab } from "./page";
import type { FormFigures, SearchFigures } from "../web-screens/page/main";
import type { OpenFigures } from "../web-workspace/page/main";

const [editorDir, screensDir, workspaceDir] = process.argv.slice(2) as [string, string, string];
const KEYSTROKES = 200;
/** Milliseconds from one typed key to the next at the least: a quick typist's pace. */
const APART = 120;
const TABS = 50;
/** Times the 10,000-note vault is opened in each browser, each in a freshly loaded page. */
const OPENINGS = 3;
/** What no task may take while the vault opens. */
const TASK_GOAL_MS = 50;
/** What the large note's key may cost at most, as a multiple of the three-line note's (p95). */
const GOAL = 1.25;

const THREE_LINES = "# Groceries\n- milk and [[Bread]]\n- eggs #shopping";

interface Figures {
  /** Key to the next painted frame, typing with live preview. */
  threeLines: number[];
  bigNote: number[];
  /** Key to the next painted frame, the first Tab in an unaligned 200-row table. */
  tabOffScreen: number[];
  tabOnScreen: number[];
}

/** The editor's keys, in one browser's tab on the editor page. */
async function measure(tab: Tab, note: string): Promise<Figures> {
  const threeLines = (await typeInto(tab, THREE_LINES, true, "a", KEYSTROKES, APART)).painted;
  const big = (await typeInto(tab, note, true, "a", KEYSTROKES, APART)).painted;
  await reload(tab);
  await watchKeys(tab);
  const tabOffScreen = (await firstTabs(tab, TABS, false)).painted;
  const tabOnScreen = (await firstTabs(tab, TABS, true)).painted;
  return { threeLines, bigNote: big, tabOffScreen, tabOnScreen };
}

/**
 * Runs one of a benchmark page's `window.bench` functions to its end and answers what it gave. It is
 * started in one call and its result fetched by later ones, as WebDriver bounds each call's time.
 */
async function benchResult<R>(tab: Tab, name: string): Promise<R> {
  await tab.waitForFunction(() => document.title === "ready");
  await tab.evaluate((name) => {
    const w = window as unknown as { bench: Record<string, () => Promise<unknown>>; kvBench?: { value?: unknown; error?: string } };
    w.kvBench = undefined;
    w.bench[name]!().then(
      (value) => (w.kvBench = { value }),
      (e: unknown) => (w.kvBench = { error: String((e as Error)?.stack ?? e) }),
    );
  }, name);
  for (;;) {
    const got = await tab.evaluate(() => (window as unknown as { kvBench?: { value?: unknown; error?: string } }).kvBench ?? null);
    if (got?.error !== undefined) throw new Error(`in the page, ${name}: ${got.error}`);
    if (got) return got.value as R;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
}

/** What one browser measured. */
interface Run {
  name: string;
  figures: Figures;
  search: SearchFigures;
  openings: OpenFigures[];
}

async function measureAll(browser: Browser, sites: { editor: string; screens: string; workspace: string }, note: string): Promise<Run> {
  const figures = await measure(await browser.open(sites.editor + "/index.html"), note);
  const search = await benchResult<SearchFigures>(await browser.open(sites.screens + "/"), "searchFigures");
  const openings: OpenFigures[] = [];
  for (let i = 0; i < OPENINGS; i++) openings.push(await benchResult<OpenFigures>(await browser.open(sites.workspace + "/"), "opening"));
  return { name: browser.name, figures, search, openings };
}

const note: string = bigNote();
const servers = await Promise.all([editorDir, screensDir, workspaceDir].map((dir) => serveDir(dir)));
const [editor, screens, workspace] = servers.map((server) => server.url) as [string, string, string];
let results: Run[];
try {
  printMachine();
  results = await inEachBrowser((browser) => measureAll(browser, { editor, screens, workspace }, note));
} finally {
  await Promise.all(servers.map((server) => server.close()));
}
printMachine();

const show = (ms: number) => ms.toFixed(1).padStart(6);
const row = (name: string, cells: string[]) => (name.padEnd(50) + cells.map((cell) => cell.padEnd(44)).join("")).trimEnd();
const figures = (name: string, pick: (r: Run) => number[]) => row(name, results.map((r) => spread(pick(r), show)));
const p95 = (samples: number[]) => percentile([...samples].sort((a, b) => a - b), 95);

console.log("\n" + row("", results.map((r) => r.name)));
print(`typing with live preview, key to the next painted frame, ms (${KEYSTROKES} keys each, ${APART} ms apart at the least)`, [
  figures("three-line note", (r) => r.figures.threeLines),
  figures(`${(note.length / 1048576).toFixed(2)} MB note`, (r) => r.figures.bigNote),
  row(`1 MB note's p95 / three-line note's (goal ${GOAL}×)`, results.map((r) => `${(p95(r.figures.bigNote) / p95(r.figures.threeLines)).toFixed(2)}×`)),
]);
print(`the first Tab in an unaligned 200-row table, live preview off, key to the next painted frame, ms (${TABS} tables each)`, [
  figures("row off screen", (r) => r.figures.tabOffScreen),
  figures("row on screen", (r) => r.figures.tabOnScreen),
]);
const form = (r: Run, query: string) => r.search.forms.find((f) => f.query === query)!;
const split = (f: FormFigures["first"]) => `${show(f.drawn)} = ${f.search.toFixed(1)} + ${f.messages.toFixed(1)} + ${f.render.toFixed(1)}`;
print("search as you type over 10,000 notes, search asked to results drawn, ms (goal p95 < 10 ms)", [
  figures("every form, later askings", (r) => r.search.fromAsk),
  figures("each form's first asking", (r) => r.search.forms.map((f) => f.first.drawn)),
  ...results[0]!.search.forms.flatMap(({ query }) => [
    figures(`  ${query}`, (r) => form(r, query).drawn),
    row("    first asking = search + messages + drawing", results.map((r) => split(form(r, query).first))),
  ]),
]);
const longestTask = (o: OpenFigures) => (o.tasks === null ? "-" : (o.tasks[0] ?? 0).toFixed(0));
print(`opening a 10,000-note vault, ${OPENINGS} times, each in a freshly loaded page, ms`, [
  row("to a ready controller", results.map((r) => r.openings.map((o) => show(o.ready)).join(" "))),
  row(`longest hold of the thread, +0..4 (goal ≤ ${TASK_GOAL_MS})`, results.map((r) => r.openings.map((o) => show(o.hold)).join(" "))),
  row("longest task the browser reports", results.map((r) => r.openings.map((o) => longestTask(o).padStart(6)).join(" "))),
  row("longest time the page could not draw", results.map((r) => r.openings.map((o) => show(o.gap)).join(" "))),
]);
