// The benchmark's page: a workspace controller opening a 10,000-note vault from memory storage, with
// the search index in its real worker; and the quick switcher filtering 20,000 paths per key press.
import { buildLinkGraph, pathKey } from "../../../web/packages/core/src/index";
import { MemoryFileSystem, MemoryStateStore } from "../../../web/packages/sync/src/index";
import { SearchClient } from "../../../web/packages/search/src/index";
import { WorkspaceController } from "../../../web/src/workspace/controller";
import { switcherItems, switcherPaths } from "../../../web/src/workspace/palettes";
import { percentile, spread } from "../../web-stats";
// @ts-expect-error plain JavaScript fixtures shared with the web-core benchmark
import { notePath, vault } from "../../web-core/fixtures.mjs";

declare global {
  interface Window {
    bench: { open(): Promise<string[]>; opening(): Promise<OpenFigures>; switcher(): Promise<string[]> };
  }
}

interface File {
  path: string;
  content?: string;
}

const ms = (n: number) => `${n.toFixed(0).padStart(7)} ms`;
const line = (name: string, value: string) => name.padEnd(60) + value;

/** The tasks longer than 50 ms that the page's thread ran while `work` ran, longest first (chromium only). */
async function longTasks<T>(work: () => Promise<T>): Promise<{ result: T; tasks: number[] | null }> {
  if (!PerformanceObserver.supportedEntryTypes.includes("longtask")) return { result: await work(), tasks: null };
  const tasks: number[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) tasks.push(entry.duration);
  });
  observer.observe({ type: "longtask" });
  const result = await work();
  // Entries of the last task are delivered after it: one more turn lets them arrive.
  await new Promise((resolve) => setTimeout(resolve, 0));
  for (const entry of observer.takeRecords()) tasks.push(entry.duration);
  observer.disconnect();
  return { result, tasks: tasks.sort((a, b) => b - a) };
}

/**
 * The longest the page's thread was held while `work` ran, in every browser: the longest time
 * between two turns of a timer that asks for the next turn at once. Browsers run such a timer at
 * most every 4 ms, so a task of d ms shows as d to d + 4 ms.
 */
async function longestHold<T>(work: () => Promise<T>): Promise<{ result: T; hold: number }> {
  let hold = 0;
  let last = performance.now();
  let timer = 0;
  const turn = () => {
    const now = performance.now();
    hold = Math.max(hold, now - last);
    last = now;
    timer = window.setTimeout(turn, 0);
  };
  timer = window.setTimeout(turn, 0);
  const result = await work();
  window.clearTimeout(timer);
  return { result, hold: Math.max(hold, performance.now() - last) };
}

/** The longest time between two frames while `work` runs: how long the page could not draw. */
async function longestFrameGap<T>(work: () => Promise<T>): Promise<{ result: T; gap: number }> {
  let gap = 0;
  let last = performance.now();
  let running = true;
  const tick = () => {
    const now = performance.now();
    gap = Math.max(gap, now - last);
    last = now;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const result = await work();
  running = false;
  return { result, gap: Math.max(gap, performance.now() - last) };
}

/** What opening the 10,000-note vault took, in milliseconds. */
export interface OpenFigures {
  files: number;
  megabytes: number;
  /** To the status "ready": texts loaded. */
  shown: number;
  /** To a ready controller: link index built and search fed. */
  ready: number;
  /** Of which giving the texts to the search worker. */
  feeding: number;
  /** To the search worker's first answer. */
  searchable: number;
  /** The longest time the page could not draw. */
  gap: number;
  /** The longest the page's thread was held (longestHold). */
  hold: number;
  /** The tasks over 50 ms, longest first, where the browser reports them (chromium); else null. */
  tasks: number[] | null;
}

async function opened(): Promise<{ figures: OpenFigures; controller: WorkspaceController; files: File[] }> {
  const files = vault({ notes: 10_000, bigNotes: 0, attachments: 200 }) as File[];
  const megabytes = files.reduce((n, f) => n + (f.content?.length ?? 0), 0) / 1048576;
  const fs = new MemoryFileSystem();
  const state = new MemoryStateStore();
  const encoder = new TextEncoder();
  for (const f of files) await fs.writeAtomic(f.path, f.content === undefined ? new Uint8Array([1, 2, 3]) : encoder.encode(f.content));
  // Opened from a task of the page's own, as a click would, not inside the driver's call.
  await new Promise((resolve) => setTimeout(resolve, 0));

  const t0 = performance.now();
  const search = new SearchClient();
  // The texts are copied to the search worker on the page's thread: how long that takes is
  // part of the time to a ready controller.
  let feeding = 0;
  const sync = search.sync.bind(search);
  search.sync = (notes) => {
    const t = performance.now();
    sync(notes);
    feeding += performance.now() - t;
  };
  const controller = new WorkspaceController("local:bench", { storage: async () => ({ fs, state }), remoteVaultId: null, realtime: false, search });
  let shown = 0;
  const stopWatching = controller.session.store.subscribe((s) => {
    if (shown === 0 && s.status === "ready") shown = performance.now() - t0;
  });
  const {
    result: { result: { gap }, hold },
    tasks,
  } = await longTasks(() => longestHold(() => longestFrameGap(() => controller.start())));
  const ready = performance.now() - t0;
  stopWatching();
  await search.search("zzzz", 1);
  const searchable = performance.now() - t0;
  return { figures: { files: files.length, megabytes, shown, ready, feeding, searchable, gap, hold, tasks }, controller, files };
}

/** Opening the vault alone, its controller stopped afterwards. */
async function opening(): Promise<OpenFigures> {
  const { figures, controller } = await opened();
  controller.stop();
  return figures;
}

async function open(): Promise<string[]> {
  const { figures: f, controller, files } = await opened();
  const out: string[] = [];
  const { graph } = controller.index.get();
  out.push(line(`open ${f.files} files (${f.megabytes.toFixed(1)} MB): texts loaded, status ready`, ms(f.shown)));
  out.push(line("  ... link index built and search fed: controller ready", ms(f.ready)));
  out.push(line("  ... of which giving the texts to the search worker", ms(f.feeding)));
  out.push(line("  ... search worker answers its first query", ms(f.searchable)));
  out.push(line("  longest time the page could not draw while opening", ms(f.gap)));
  out.push(line("  longest hold of the page's thread while opening (+0..4 ms)", ms(f.hold)));
  if (f.tasks) {
    out.push(line("  longest task on the page's thread while opening", ms(f.tasks[0] ?? 0) + "   goal: none over 50 ms"));
    out.push(line("  tasks over 50 ms while opening", `${f.tasks.length}`.padStart(7) + (f.tasks.length ? `   (${f.tasks.slice(0, 5).map((d) => d.toFixed(0)).join(", ")} ms, longest first)` : "")));
  }
  out.push(`  ${graph.notes.size} notes parsed, ${graph.backlinks.size} files linked to, ${graph.tags.size} tags`);

  const path = files[0]!.path;
  const rebuilds: number[] = [];
  for (let i = 0; i < 5; i++) {
    controller.session.write(path, controller.session.text(path) + `\n[[link ${i}]]`);
    const t = performance.now();
    await controller.reindex();
    rebuilds.push(performance.now() - t);
  }
  rebuilds.sort((a, b) => a - b);
  out.push(line("rebuild after one note changed (others from the parse cache)", ms(percentile(rebuilds, 50)) + " median of 5"));
  controller.stop();

  const builds: number[] = [];
  for (let i = 0; i < 3; i++) {
    const t1 = performance.now();
    buildLinkGraph(files);
    builds.push(performance.now() - t1);
  }
  out.push(line("for comparison: buildLinkGraph at once, nothing cached", `${spread(builds, ms)} of 3   (goal ≤ 400 ms)`));
  return out;
}

async function switcher(): Promise<string[]> {
  const titles = Array.from({ length: 20_000 }, (_, i) => `Note ${i} ${["meeting", "plan", "journal", "reading", "idea"][i % 5]}`);
  const paths = switcherPaths(titles.map((title, i) => notePath(i, title) as string));
  const keys = new Set(paths.map(pathKey));
  const has = (p: string) => keys.has(pathKey(p));
  const typed = ["meeting notes", "plan 1234", "journal/2021", "proj idea", "zzz"];
  const times: number[] = [];
  for (let round = 0; round < 2; round++) {
    for (const query of typed) {
      for (let n = 1; n <= query.length; n++) {
        const t = performance.now();
        switcherItems(paths, query.slice(0, n), has);
        if (round === 1) times.push(performance.now() - t);
      }
    }
  }
  const fmt = (n: number) => n.toFixed(2).padStart(6) + " ms";
  return [line(`quick switcher, ${paths.length} paths, per key press`, `${spread(times, fmt)}   (${times.length} presses)`)];
}

window.bench = { open, opening, switcher };
document.title = "ready";
