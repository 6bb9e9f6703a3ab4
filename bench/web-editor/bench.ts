// Drives the editor benchmark in chromium. Started by run.mjs, which bundles this file.
import { EditorState } from "@codemirror/state";
import { nextCell } from "../../web/packages/editor/src/tables";
import { launchBrowser, serveDir } from "../../web/tests/browser/harness";
import { spread } from "../web-stats";
import { firstTabs, openNote, press, reload, table, typeInto, watchKeys } from "./page";
// @ts-expect-error plain JavaScript fixtures shared with the web-core benchmark
import { bigNote } from "../web-core/fixtures.mjs";

const [pageDir] = process.argv.slice(2) as [string];
const KEYSTROKES = 200;
const TABS = 100;

function figure(name: string, samples: number[], target: string): string {
  return `${name.padEnd(46)} ${spread(samples)}   (${samples.length} runs, target ${target})`;
}

/** The Tab command alone, without an editor view: find the table, format it, make the change. */
function tabCommand(doc: string): number[] {
  const times: number[] = [];
  for (let i = 0; i < 101; i++) {
    const state = EditorState.create({ doc, selection: { anchor: EditorState.create({ doc }).doc.line(100).from + 3 } });
    const start = performance.now();
    nextCell({ state, dispatch: () => undefined });
    times.push(performance.now() - start);
  }
  return times.slice(1);
}

console.log(`node ${process.version}`);
console.log("\na 200-row table: the Tab command alone (find, format, change; no view)");
console.log("  " + figure("unaligned table", tabCommand(table(200)), "-"));
{
  let state = EditorState.create({ doc: table(200), selection: { anchor: EditorState.create({ doc: table(200) }).doc.line(100).from + 3 } });
  nextCell({ state, dispatch: (tr) => (state = tr.state) });
  console.log("  " + figure("aligned table", tabCommand(state.doc.toString()), "-"));
}

const site = await serveDir(pageDir);
const browser = await launchBrowser();
try {
  console.log(`chromium ${browser.version()}`);
  const note: string = bigNote();
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(site.url + "/index.html");
  await page.waitForFunction(() => window.fixture !== undefined);

  const opens: number[] = [];
  for (let i = 0; i < 7; i++) opens.push(await openNote(page, note, true));
  const plainOpens: number[] = [];
  for (let i = 0; i < 7; i++) plainOpens.push(await openNote(page, note, false));
  console.log(`\nopening a ${(note.length / 1048576).toFixed(2)} MB note (${note.split("\n").length} lines), to the first paint`);
  console.log("  " + figure("live preview on", opens, "300 ms"));
  console.log("  " + figure("live preview off", plainOpens, "-"));

  for (const livePreview of [true, false]) {
    const typed = await typeInto(page, note, livePreview, "a", KEYSTROKES);
    console.log(`\ntyping into the middle of the 1 MB note, live preview ${livePreview ? "on" : "off"} (${KEYSTROKES} keys)`);
    // The paint cannot come before the frame after the key; an update within half a frame lets it
    // land on that frame. Live preview should add nothing to what the plain source costs.
    console.log("  " + figure("key to editor update", typed.updated, livePreview ? "p95 8 ms" : "-"));
    console.log("  " + figure("key to paint", typed.painted, livePreview ? "next frame, as with preview off" : "-"));
    // The first keys after the jump are the ones that find the note's middle not parsed yet.
    const first = (samples: number[]) => samples.slice(0, 10).map((ms) => ms.toFixed(1).padStart(5)).join(" ");
    console.log(`  first 10 keys, key to editor update (ms)     ${first(typed.updated)}`);
    console.log(`  first 10 keys, key to paint (ms)             ${first(typed.painted)}`);
  }

  // The first Tab in a table written by hand aligns all of it; later ones find it aligned.
  await reload(page);
  await watchKeys(page);
  const offScreen = await firstTabs(page, TABS, false);
  // As a person who clicked into the row has it: the editor keeps the lines it shows.
  const onScreen = await firstTabs(page, TABS, true);
  const tabs = await press(page, "Tab", TABS);
  console.log(`\na 200-row table in the source: Tab moves to the next cell and formats the whole table (${TABS} keys each)`);
  console.log("  " + figure("unaligned table: key to editor update", offScreen.updated, "p95 8 ms"));
  console.log("  " + figure("unaligned table: key to paint", offScreen.painted, "-"));
  console.log("  " + figure("unaligned, row on screen: key to editor update", onScreen.updated, "p95 8 ms"));
  console.log("  " + figure("unaligned, row on screen: key to paint", onScreen.painted, "-"));
  console.log("  " + figure("aligned table: key to editor update", tabs.updated, "16 ms"));
  console.log("  " + figure("aligned table: key to paint", tabs.painted, "-"));

  // What the same Tab costs with none of the editor's own parts: the library and the browser
  // redrawing the changed lines, without and with the Markdown parser and its colours.
  console.log(`\nthe same first Tab, row on screen, in CodeMirror alone: the editor's look and the Tab key only (${TABS} keys each)`);
  for (const [bare, name] of [["none", "no language"], ["markdown", "Markdown, no colours"], ["coloured", "Markdown, default colours"]] as const) {
    const alone = await firstTabs(page, TABS, true, bare);
    console.log("  " + figure(`${name}: key to editor update`, alone.updated, "-"));
    console.log("  " + figure(`${name}: key to paint`, alone.painted, "-"));
  }

  await reload(page);
  await openNote(page, table(200) + "\n", true);
  await page.locator("td").nth(300).click();
  await watchKeys(page);
  const cells = await press(page, "x", 50);
  console.log("\nthe same table drawn by live preview: a key typed in a cell writes the table back (50 keys)");
  console.log("  " + figure("key to editor update", cells.updated, "-"));
  console.log("  " + figure("key to paint", cells.painted, "-"));
} finally {
  await browser.close();
  await site.close();
}
