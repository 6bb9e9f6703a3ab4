// The editor's keys in WebKitGTK, the engine the desktop program draws its page with, beside the
// same figures in chromium, in one run: each browser gets the benchmark's page in turn. WebKitGTK
// is WebKit's MiniBrowser (KORVEL_MINIBROWSER, Debian's by default) driven by WebKitWebDriver under
// a private Xvfb display, as the end-to-end tests drive the program; keys are sent one by one as
// real key events. WebKit's page clock counts whole milliseconds. Started by
// `node bench/web-editor/run.mjs --webkit`, which bundles this file.
import { spawnSync } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { launchBrowser, serveDir } from "../../web/tests/browser/harness";
import { printMachine, print } from "../web-driver";
import { percentile, spread } from "../web-stats";
// @ts-expect-error plain JavaScript end-to-end harness
import { startDesktop } from "../../e2e/desktop/harness.mjs";
// @ts-expect-error plain JavaScript fixtures shared with the web-core benchmark
import { bigNote } from "../web-core/fixtures.mjs";
import { firstTabs, reload, typeInto, watchKeys, type Tab } from "./page";

const [pageDir] = process.argv.slice(2) as [string];
const MINIBROWSER = process.env.KORVEL_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const KEYSTROKES = 200;
/** Milliseconds from one typed key to the next at the least: a quick typist's pace. */
const APART = 120;
const TABS = 50;
/** The window the page gets, as the chromium benchmark's viewport. */
const SIZE = { width: 1200, height: 900 };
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

/** Everything this benchmark measures, in one browser's tab. */
async function measure(tab: Tab, note: string): Promise<Figures> {
  const threeLines = (await typeInto(tab, THREE_LINES, true, "a", KEYSTROKES, APART)).painted;
  const big = (await typeInto(tab, note, true, "a", KEYSTROKES, APART)).painted;
  await reload(tab);
  await watchKeys(tab);
  const tabOffScreen = (await firstTabs(tab, TABS, false)).painted;
  const tabOnScreen = (await firstTabs(tab, TABS, true)).painted;
  return { threeLines, bigNote: big, tabOffScreen, tabOnScreen };
}

/** WebDriver's code for a key a playwright name gives. */
const WEBDRIVER_KEYS: Record<string, string> = { Enter: "\uE007", Tab: "\uE004" };

interface Session {
  executeAsync(script: string, args: unknown[]): Promise<unknown>;
  command(method: string, path: string, body?: unknown): Promise<unknown>;
}

/**
 * A WebDriver session's page as the drives see a tab. Page functions run as async scripts; an
 * exception in the page is handed back as a value and thrown here.
 */
function webDriverTab(session: Session): Tab {
  const run = async (script: string, arg: unknown) => {
    const got = (await session.executeAsync(`const [arg, done] = arguments; const fail = (e) => done({ pageError: String(e?.stack ?? e) }); ${script}`, [arg ?? null])) as { pageError?: string } | null;
    if (got && typeof got === "object" && "pageError" in got) throw new Error(`in the page: ${got.pageError}`);
    return got;
  };
  return {
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    evaluate: (fn: (arg?: any) => unknown, arg?: unknown): Promise<any> => run(`Promise.resolve().then(() => (${fn})(arg)).then(done, fail);`, arg),
    // Tested on every frame, as playwright does.
    waitForFunction: (fn, arg) => run(`const test = (${fn}); const poll = () => { try { test(arg) ? done(true) : requestAnimationFrame(poll); } catch (e) { fail(e); } }; poll();`, arg),
    keyboard: {
      press: async (key) => {
        const value = WEBDRIVER_KEYS[key] ?? key;
        await session.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value }, { type: "keyUp", value }] }] });
      },
    },
    reload: () => session.command("POST", "/refresh", {}),
  };
}

function webkitVersion(): string {
  const dpkg = spawnSync("dpkg-query", ["-W", "-f", "${Version}", "libwebkit2gtk-4.1-0"], { encoding: "utf8" });
  return dpkg.status === 0 ? `WebKitGTK ${dpkg.stdout.trim()}` : "WebKitGTK";
}

try {
  accessSync(MINIBROWSER, constants.X_OK);
} catch {
  throw new Error(`no MiniBrowser at ${MINIBROWSER}: install libwebkit2gtk-4.1-0 or name one in KORVEL_MINIBROWSER`);
}
const note: string = bigNote();
const site = await serveDir(pageDir);
const results: { name: string; figures: Figures }[] = [];
try {
  printMachine();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: SIZE });
    page.on("pageerror", (e) => console.error("page error in chromium:", e.message));
    await page.goto(site.url + "/index.html");
    results.push({ name: `chromium ${browser.version()}`, figures: await measure(page, note) });
  } finally {
    await browser.close();
  }

  const session: Session & { close(): Promise<void> } = await startDesktop({ binary: MINIBROWSER });
  try {
    await session.command("POST", "/window/rect", SIZE);
    await session.command("POST", "/url", { url: site.url + "/index.html" });
    results.push({ name: webkitVersion(), figures: await measure(webDriverTab(session), note) });
  } finally {
    await session.close();
  }
} finally {
  await site.close();
}

const show = (ms: number) => ms.toFixed(1).padStart(6);
const row = (name: string, cells: string[]) => (name.padEnd(50) + cells.map((cell) => cell.padEnd(44)).join("")).trimEnd();
const figures = (name: string, pick: (f: Figures) => number[]) => row(name, results.map((r) => spread(pick(r.figures), show)));
const p95 = (samples: number[]) => percentile([...samples].sort((a, b) => a - b), 95);

console.log("\n" + row("", results.map((r) => r.name)));
print(`typing with live preview, key to the next painted frame, ms (${KEYSTROKES} keys each, ${APART} ms apart at the least)`, [
  figures("three-line note", (f) => f.threeLines),
  figures(`${(note.length / 1048576).toFixed(2)} MB note`, (f) => f.bigNote),
  row(`1 MB note's p95 / three-line note's (goal ${GOAL}×)`, results.map((r) => `${(p95(r.figures.bigNote) / p95(r.figures.threeLines)).toFixed(2)}×`)),
]);
print(`the first Tab in an unaligned 200-row table, live preview off, key to the next painted frame, ms (${TABS} tables each)`, [
  figures("row off screen", (f) => f.tabOffScreen),
  figures("row on screen", (f) => f.tabOnScreen),
]);
