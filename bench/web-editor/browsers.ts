// The two browsers the editor benchmark's WebKitGTK runs compare, one after the other: chromium as
// the browser tests drive it, and WebKitGTK, the engine the desktop program draws its page with.
// WebKitGTK is WebKit's MiniBrowser (KORVEL_MINIBROWSER, Debian's by default) driven by
// WebKitWebDriver under a private Xvfb display, as the end-to-end tests drive the program; keys are
// sent one by one as real key events. WebKit's page clock counts whole milliseconds.
import { spawnSync } from "node:child_process";
import { accessSync, constants } from "node:fs";
import { launchBrowser } from "../../web/tests/browser/harness";
// @ts-expect-error plain JavaScript end-to-end harness
import { startDesktop } from "../../e2e/desktop/harness.mjs";
import type { Tab } from "./page";

const MINIBROWSER = process.env.KORVEL_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
/** The window the page gets, as the chromium benchmark's viewport. */
const SIZE = { width: 1200, height: 900 };

/** A browser as the runs use it: its name, and its one tab sent to a page's address. */
export interface Browser {
  name: string;
  open(url: string): Promise<Tab>;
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

/**
 * Runs `measure` in chromium, then in WebKitGTK, and answers what each gave, in that order. Each
 * browser is started for it and stopped afterwards.
 */
export async function inEachBrowser<R>(measure: (browser: Browser) => Promise<R>): Promise<R[]> {
  try {
    accessSync(MINIBROWSER, constants.X_OK);
  } catch {
    throw new Error(`no MiniBrowser at ${MINIBROWSER}: install libwebkit2gtk-4.1-0 or name one in KORVEL_MINIBROWSER`);
  }
  const results: R[] = [];
  const chromium = await launchBrowser();
  try {
    const page = await chromium.newPage({ viewport: SIZE });
    page.on("pageerror", (e) => console.error("page error in chromium:", e.message));
    results.push(await measure({ name: `chromium ${chromium.version()}`, open: async (url) => (await page.goto(url), page) }));
  } finally {
    await chromium.close();
  }
  const session: Session & { close(): Promise<void> } = await startDesktop({ binary: MINIBROWSER });
  try {
    await session.command("POST", "/window/rect", SIZE);
    const open = async (url: string) => (await session.command("POST", "/url", { url }), webDriverTab(session));
    results.push(await measure({ name: webkitVersion(), open }));
  } finally {
    await session.close();
  }
  return results;
}
