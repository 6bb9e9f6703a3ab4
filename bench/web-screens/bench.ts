// Drives the workspace screens benchmark in chromium and prints its figures. Started by run.mjs,
// which bundles this file.
import { loadavg } from "node:os";
import { launchBrowser, serveDir } from "../../web/tests/browser/harness";

const [pageDir] = process.argv.slice(2) as [string];
const print = (title: string, lines: string[]) => console.log(`\n${title}\n` + lines.map((l) => "  " + l).join("\n"));

console.log(`node ${process.version}; load average ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
const site = await serveDir(pageDir);
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on("pageerror", (e) => console.error("page error:", e.message));
  await page.goto(site.url + "/");
  await page.waitForFunction(() => document.title === "ready");
  console.log(`chromium ${browser.version()}`);
  print("chromium: file tree, 20,000 files", await page.evaluate(() => window.bench.tree!()));
  print("chromium: search as you type, 10,000 notes", await page.evaluate(() => window.bench.search!()));
} finally {
  await browser.close();
  await site.close();
}
