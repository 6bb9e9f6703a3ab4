// Drives the web workspace benchmark in chromium and prints its figures. Started by run.mjs, which
// bundles this file.
import { onReadyPage, print, printMachine } from "../web-driver";

const [pageDir] = process.argv.slice(2) as [string];

printMachine();
await onReadyPage(pageDir, async (page, browser) => {
  console.log(`chromium ${browser.version()}`);
  print("chromium: quick switcher", await page.evaluate(() => window.bench.switcher!()));
  print("chromium: opening a vault", await page.evaluate(() => window.bench.open!()));
});
