// What the drivers of the benchmarks with a page of their own share: a first line with this
// machine's state, titled blocks of figures, and the built page opened in chromium once it is ready.
import { loadavg } from "node:os";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, serveDir, type ServeOptions } from "../web/tests/browser/harness";

export function printMachine(): void {
  console.log(`node ${process.version}; load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
}

export function print(title: string, lines: string[]): void {
  console.log(`\n${title}\n` + lines.map((l) => "  " + l).join("\n"));
}

export interface PageOptions {
  serve?: ServeOptions;
  browserArgs?: string[];
  viewport?: { width: number; height: number };
}

/**
 * Serves the built page, opens it in chromium, waits until its title says "ready" and hands it to
 * `drive`; the browser and the server are closed afterwards. The page's own errors are printed.
 */
export async function onReadyPage(pageDir: string, drive: (page: Page, browser: Browser) => Promise<void>, options: PageOptions = {}): Promise<void> {
  const site = await serveDir(pageDir, options.serve);
  const browser = await launchBrowser(options.browserArgs);
  try {
    const page = await browser.newPage(options.viewport && { viewport: options.viewport });
    page.on("pageerror", (e) => console.error("page error:", e.message));
    await page.goto(site.url + "/");
    await page.waitForFunction(() => document.title === "ready");
    await drive(page, browser);
  } finally {
    await browser.close();
    await site.close();
  }
}
