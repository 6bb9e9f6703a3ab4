// Drives the workspace screens benchmark in chromium and prints its figures. Started by run.mjs,
// which bundles this file.
import { onReadyPage, print, printMachine } from "../web-driver";

const [pageDir] = process.argv.slice(2) as [string];

printMachine();
await onReadyPage(
  pageDir,
  async (page, browser) => {
    console.log(`chromium ${browser.version()}`);
    print("chromium: file tree, 20,000 files", await page.evaluate(() => window.bench.tree!()));
    print("chromium: search as you type, 10,000 notes", await page.evaluate(() => window.bench.search!()));
  },
  { viewport: { width: 1280, height: 900 } },
);
