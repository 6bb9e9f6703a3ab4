// Where the editor's time goes on each key: a sampled CPU profile of the page (self time per
// function) and a trace of its main thread (self time per kind of work: script, style, layout,
// paint). Started by `node bench/web-editor/run.mjs --profile`, which builds the page unminified
// so the functions keep their names. With KORVEL_PROFILE_DIR set, each CPU profile and trace is
// also written there, to be opened in chromium's developer tools.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { CDPSession, Page } from "playwright-core";
import { launchBrowser, serveDir } from "../../web/tests/browser/harness";
// @ts-expect-error plain JavaScript fixtures shared with the web-core benchmark
import { bigNote } from "../web-core/fixtures.mjs";
import { firstTabs, focusMiddle, openNote, press, reload, watchKeys } from "./page";

const [pageDir, only] = process.argv.slice(2) as [string, string | undefined];
const wanted = (part: "typing" | "tab") => only === undefined || only === part;
const KEYS = 100;
const TOP = 25;

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  children?: number[];
}
interface CpuProfile {
  nodes: ProfileNode[];
  startTime: number;
  samples: number[];
  timeDeltas: number[];
}
interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  args?: { name?: string; elementCount?: number; beginData?: { dirtyObjects?: number }; data?: { type?: string } };
}

/** From a key event to the frame painted after it, in the trace's microseconds. */
type Window = [from: number, to: number];

const rows = (totals: Map<string, number>, keys: number) =>
  [...totals]
    .sort((a, b) => b[1] - a[1])
    .slice(0, TOP)
    .map(([name, ms]) => `    ${(ms / keys).toFixed(3).padStart(8)} ms/key  ${name}`);

const frameName = ({ callFrame: { functionName, url, lineNumber } }: ProfileNode) => {
  const file = url.split("/").pop() ?? "";
  return `${functionName || "(anonymous)"}${file ? ` ${file}:${lineNumber + 1}` : ""}`;
};

const inWindows = (windows: Window[], ts: number) => windows.some(([from, to]) => ts >= from && ts <= to);

/**
 * Self time and total time (callees included) per function, over the samples taken within the
 * key windows.
 */
function functionTimes(profile: CpuProfile, windows: Window[]): { self: Map<string, number>; total: Map<string, number> } {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const parent = new Map<number, number>();
  for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
  const self = new Map<string, number>(), total = new Map<string, number>();
  // On a loaded machine the sampler itself is sometimes not run for a long while; the sample after
  // such a gap would take the whole gap. Each sample counts at most three usual intervals.
  const intervals = [...profile.timeDeltas].sort((a, b) => a - b);
  const longest = 3 * (intervals[intervals.length >> 1] ?? 0);
  let ts = profile.startTime;
  profile.samples.forEach((id, i) => {
    ts += profile.timeDeltas[i] ?? 0;
    const ms = Math.min(profile.timeDeltas[i + 1] ?? 0, longest) / 1000;
    if (!inWindows(windows, ts)) return;
    const leaf = byId.get(id)!;
    if (leaf.callFrame.functionName === "(idle)") return;
    self.set(frameName(leaf), (self.get(frameName(leaf)) ?? 0) + ms);
    const seen = new Set<string>();
    for (let at: number | undefined = id; at !== undefined; at = parent.get(at)) {
      const name = frameName(byId.get(at)!);
      if (seen.has(name)) continue;
      seen.add(name);
      total.set(name, (total.get(name) ?? 0) + ms);
    }
  });
  return { self, total };
}

/** Self time per trace event name on the renderer's main thread (an event's children subtracted). */
function mainThreadSplit(events: TraceEvent[], windows: Window[]): Map<string, number> {
  const named = events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const count = (e: { pid: number; tid: number }) => events.filter((x) => x.pid === e.pid && x.tid === e.tid && x.ph === "X").length;
  const main = named.sort((a, b) => count(b) - count(a))[0];
  const totals = new Map<string, number>();
  if (!main) return totals;
  const spans = events
    .filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === "X" && e.dur !== undefined && inWindows(windows, e.ts))
    .sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
  const open: { end: number; name: string }[] = [];
  for (const e of spans) {
    while (open.length && open[open.length - 1]!.end <= e.ts) open.pop();
    const parent = open[open.length - 1];
    if (parent) totals.set(parent.name, (totals.get(parent.name) ?? 0) - e.dur! / 1000);
    totals.set(e.name, (totals.get(e.name) ?? 0) + e.dur! / 1000);
    open.push({ end: e.ts + e.dur!, name: e.name });
  }
  return totals;
}

/**
 * What the browser had to do again, which the machine's load does not change: the elements whose
 * style was computed and the layout objects laid out, per key.
 */
function renderWork(events: TraceEvent[], windows: Window[], keys: number): string {
  let styled = 0, laidOut = 0;
  for (const e of events) {
    if (e.ph !== "X" || !inWindows(windows, e.ts)) continue;
    if (e.name === "UpdateLayoutTree") styled += e.args?.elementCount ?? 0;
    if (e.name === "Layout") laidOut += e.args?.beginData?.dirtyObjects ?? 0;
  }
  return `  per key: style of ${(styled / keys).toFixed(0)} elements computed, ${(laidOut / keys).toFixed(0)} layout objects laid out`;
}

/**
 * The key's own task, per key: how long the key waited before its listeners ran (work queued ahead
 * of it, or the input's way to the page), how long its keydown listeners took (a command bound to
 * the key runs there; typed text comes later, with the input event), and how much of that was
 * style and layout that script forced there rather than leaving them to the frame.
 */
function keyTasks(events: TraceEvent[], windows: Window[], waited: number[], keys: number): string {
  let handler = 0, style = 0, layout = 0;
  // The window opens in the key's own capturing listener, inside the key's dispatch.
  const dispatches = events.filter(
    (e) => e.ph === "X" && e.name === "EventDispatch" && e.args?.data?.type === "keydown" && windows.some(([from]) => e.ts <= from && from <= e.ts + e.dur!),
  );
  for (const d of dispatches) {
    handler += d.dur! / 1000;
    for (const e of events) {
      if (e.ph !== "X" || e.ts < d.ts || e.ts > d.ts + d.dur!) continue;
      if (e.name === "UpdateLayoutTree") style += e.dur! / 1000;
      if (e.name === "Layout") layout += e.dur! / 1000;
    }
  }
  const mean = (ms: number) => (ms / keys).toFixed(2);
  const wait = waited.reduce((sum, ms) => sum + ms, 0);
  return `  per key: ${mean(wait)} ms from the key event to its first listener, ${mean(handler)} ms in its keydown listeners, of which style ${mean(style)} ms and layout ${mean(layout)} ms forced by script`;
}

/** The key windows: from each "kv-key" mark to the "kv-painted" mark after it. */
function keyWindows(events: TraceEvent[]): Window[] {
  const marks = events.filter((e) => e.name === "kv-key" || e.name === "kv-painted").sort((a, b) => a.ts - b.ts);
  const windows: Window[] = [];
  let from: number | null = null;
  for (const mark of marks) {
    if (mark.name === "kv-key") from = mark.ts;
    else if (from !== null) {
      windows.push([from, mark.ts]);
      from = null;
    }
  }
  return windows;
}

/**
 * Marks each key and the frame painted after it in the trace, and keeps for each key how long it
 * waited from its event to the first listener.
 */
async function markKeys(page: Page) {
  await page.evaluate(() => {
    const waited: number[] = ((window as unknown as { kvWaited: number[] }).kvWaited = []);
    document.addEventListener(
      "keydown",
      (event) => {
        waited.push(performance.now() - event.timeStamp);
        performance.mark("kv-key");
        requestAnimationFrame(() => {
          setTimeout(() => performance.mark("kv-painted"), 0);
        });
      },
      true,
    );
  });
}

async function profiled(page: Page, cdp: CDPSession, title: string, keys: () => Promise<number>) {
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await page.context().browser()!.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing"] });
  await cdp.send("Profiler.start");
  const count = await keys();
  const { profile } = (await cdp.send("Profiler.stop")) as unknown as { profile: CpuProfile };
  const trace = JSON.parse((await page.context().browser()!.stopTracing()).toString()) as { traceEvents: TraceEvent[] };
  const keep = process.env.KORVEL_PROFILE_DIR;
  if (keep) {
    const name = title.replace(/[^A-Za-z0-9]+/g, "-");
    writeFileSync(join(keep, `${name}.cpuprofile`), JSON.stringify(profile));
    writeFileSync(join(keep, `${name}.trace.json`), JSON.stringify(trace));
  }
  const windows = keyWindows(trace.traceEvents).slice(-count);
  const busy = windows.reduce((sum, [from, to]) => sum + (to - from) / 1000, 0);
  console.log(`\n${title} (${count} keys, ${windows.length} in the trace, key to paint ${(busy / count).toFixed(2)} ms/key)`);
  console.log(renderWork(trace.traceEvents, windows, count));
  const waited = await page.evaluate((n) => (window as unknown as { kvWaited: number[] }).kvWaited.slice(-n), count);
  console.log(keyTasks(trace.traceEvents, windows, waited, count));
  console.log("  main thread, self time per kind of work:");
  console.log(rows(mainThreadSplit(trace.traceEvents, windows), count).slice(0, 14).join("\n"));
  const { self, total } = functionTimes(profile, windows);
  console.log("  script, self time per function:");
  console.log(rows(self, count).join("\n"));
  console.log("  script, total time per function (callees included):");
  console.log(rows(total, count).join("\n"));
}

const site = await serveDir(pageDir);
const browser = await launchBrowser();
try {
  const note: string = bigNote();
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  const cdp = await page.context().newCDPSession(page);
  await page.goto(site.url + "/index.html");
  await page.waitForFunction(() => window.fixture !== undefined);

  for (const livePreview of wanted("typing") ? [true, false] : []) {
    await reload(page);
    await openNote(page, note, livePreview);
    await focusMiddle(page);
    await watchKeys(page);
    await markKeys(page);
    await press(page, "Enter", 1);
    await press(page, "a", 10);
    await profiled(page, cdp, `typing into the middle of the 1 MB note, live preview ${livePreview ? "on" : "off"}`, async () => {
      await press(page, "a", KEYS);
      return KEYS;
    });
  }

  if (wanted("tab")) {
    await reload(page);
    await watchKeys(page);
    await markKeys(page);
    const tabs = 30;
    // Only the first Tab in a hand-written table aligns it: each press is on a newly opened table.
    for (const onScreen of [false, true]) {
      await profiled(page, cdp, `Tab in an unaligned 200-row table${onScreen ? ", its row on screen" : ""}`, async () => {
        await firstTabs(page, tabs, onScreen);
        return tabs;
      });
    }
    // Later Tabs find the table aligned: the key only moves the cursor to the next cell.
    await profiled(page, cdp, "Tab in an aligned 200-row table", async () => {
      await press(page, "Tab", tabs);
      return tabs;
    });
    // The same first Tab in CodeMirror alone, the editor's look and the Tab key only.
    for (const [bare, name] of [["none", "no language"], ["coloured", "Markdown with default colours"]] as const) {
      await profiled(page, cdp, `Tab in an unaligned 200-row table, its row on screen, in CodeMirror alone (${name})`, async () => {
        await firstTabs(page, tabs, true, bare);
        return tabs;
      });
    }
  }
} finally {
  await browser.close();
  await site.close();
}
