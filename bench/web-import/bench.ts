// Drives the zip import benchmark in chromium and prints its figures. Started by run.mjs, which
// bundles this file.
import { onReadyPage, print, printMachine } from "../web-driver";

const [pageDir] = process.argv.slice(2) as [string];

printMachine();
await onReadyPage(pageDir, async (page, browser) => {
  console.log(`chromium ${browser.version()}`);
  print("chromium: reading and planning a zip (goal: the 3,000-page zip under 1000 ms)", await page.evaluate(() => window.bench.zip!()));
});
