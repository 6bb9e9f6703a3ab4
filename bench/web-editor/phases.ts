// Where a key's time goes in WebKitGTK beside chromium, typing into the three-line note and into
// the 1 MB note with live preview: each phase of the key timed in the page with performance.now()
// and marked with performance.measure (the inspector's timeline shows the marks), self time and
// total per phase: the editor's update, each view plugin, each of the editor's state fields, the
// parse, drawing the changed lines, the update listeners, the measure in the frame and every layout
// read by script. Each key is split into its wait for the first listener, its own task, the wait
// for the frame and the frame up to its paint, and what script does in the frame is told from
// what the engine does there itself (style, layout, paint). Started by
// `node bench/web-editor/run.mjs --webkit --profile`, which builds the page unminified so the
// plugins keep their names.
import { serveDir } from "../../web/tests/browser/harness";
import { printMachine, print } from "../web-driver";
import { percentile } from "../web-stats";
// @ts-expect-error plain JavaScript fixtures shared with the web-core benchmark
import { bigNote } from "../web-core/fixtures.mjs";
import { focusMiddle, openNote, press, reload, watchKeys, type Tab } from "./page";
import { inEachBrowser } from "./browsers";

const [pageDir] = process.argv.slice(2) as [string];
const KEYS = 100;
const WARM_UP = 10;
const APART = 120;
const THREE_LINES = "# Groceries\n- milk and [[Bread]]\n- eggs #shopping";

/** What the page's timers add up over the timed keys, in milliseconds. */
interface Phases {
  keys: number;
  /** Per phase: time in it but in the phases timed inside it, and time in it all told. */
  phases: Record<string, { self: number; total: number }>;
  /** Per key: event to first listener, the key's own task, the wait for the frame, the frame to its paint. */
  split: { delay: number[]; task: number[]; wait: number[]; frame: number[] };
  /** Script timed here, in each key's own task and in its frame. */
  script: { task: number; frame: number };
  painted: number[];
  /** How many keys, the first ones included, had been drawn when the note was first seen parsed to its end. */
  parsedAfter: number | null;
}

/**
 * Wraps the editor's parts in timers: a page function, sent as its source. A phase timed inside
 * another is taken from the outer one's self time, so the self times add up to the script timed.
 */
function installPhases() {
  type Fn = (this: unknown, ...args: unknown[]) => unknown;
  type Totals = Phases & { phase: "idle" | "task" | "wait" | "frame"; at: Record<string, number> };
  const w = window as unknown as { kvPhases: Totals };
  const view = window.fixture.view() as unknown as Record<string, unknown> & {
    constructor: { prototype: Record<string, Fn> };
    state: { constructor: { prototype: Record<string, Fn> }; config: { dynamicSlots: { update: Fn }[]; address: Record<number, number> } };
    plugins: { value: (Record<string, Fn> & { constructor: { name: string } }) | null }[];
    observer: Record<string, Fn>;
    viewState: Record<string, Fn>;
    docView: Record<string, Fn>;
    contentDOM: HTMLElement;
  };
  const totals: Totals = {
    keys: 0, phases: {}, split: { delay: [], task: [], wait: [], frame: [] }, script: { task: 0, frame: 0 }, painted: [],
    parsedAfter: null, phase: "idle", at: {},
  };
  let drawn = 0;
  w.kvPhases = totals;
  const open: number[] = [];
  const timed = (name: string, fn: Fn): Fn =>
    function (this: unknown, ...args: unknown[]) {
      const start = performance.now();
      open.push(0);
      try {
        return fn.apply(this, args);
      } finally {
        const end = performance.now();
        const inner = open.pop()!;
        const took = end - start;
        if (open.length) open[open.length - 1] += took;
        else if (totals.phase === "task") totals.script.task += took;
        else if (totals.phase === "frame") totals.script.frame += took;
        const entry = (totals.phases[name] ??= { self: 0, total: 0 });
        entry.self += took - inner;
        entry.total += took;
        performance.measure(name, { start, end });
      }
    };
  const wrap = (target: Record<string, Fn>, method: string, name: string) => {
    if (typeof target[method] === "function") target[method] = timed(name, target[method]);
  };

  wrap(view.constructor.prototype, "update", "view update (the rest)");
  wrap(view.constructor.prototype, "measure", "measure in the frame (the rest)");
  wrap(view.observer, "flush", "reading the typed text from the page");
  wrap(view.viewState, "update", "viewport and line heights");
  wrap(view.viewState, "measure", "reading the drawn lines' sizes");
  wrap(view.docView, "update", "drawing the changed lines");
  wrap(view.docView, "updateSelection", "drawing the selection");
  wrap(view.state.constructor.prototype, "applyTransaction", "new state (other fields and facets)");
  const { config } = view.state;
  for (const [name, field] of Object.entries(window.fixture.stateFields())) {
    const id = (field as { id?: number } | undefined)?.id;
    const slot = id === undefined ? undefined : config.dynamicSlots[config.address[id]! >> 1];
    if (slot) wrap(slot as unknown as Record<string, Fn>, "update", `state field: ${name}`);
  }
  view.plugins.forEach((plugin, i) => {
    const value = plugin.value;
    if (!value) return;
    const name = value.constructor.name || `plugin ${i}`;
    wrap(value, "update", `view plugin: ${name}`);
    // Their own tasks and frames: parsing ahead between keys, the component's parse in idle time,
    // following a table's focus.
    wrap(value, "slice", `view plugin: ${name}, its own task`);
    wrap(value, "work", `view plugin: ${name}, its own task`);
    wrap(value, "follow", `view plugin: ${name}, in the frame`);
  });
  const listeners = (view.state as unknown as { facet(f: unknown): Fn[] }).facet(
    (view.constructor as unknown as { updateListener: unknown }).updateListener,
  );
  listeners.forEach((listener, i) => (listeners[i] = timed("update listeners (the host's)", listener)));
  // Reading a size or a position makes the engine lay out what was written before it.
  const reads: [object, string][] = [
    [Element.prototype, "getBoundingClientRect"], [Element.prototype, "getClientRects"],
    [Range.prototype, "getBoundingClientRect"], [Range.prototype, "getClientRects"],
  ];
  for (const [proto, method] of reads) wrap(proto as Record<string, Fn>, method, "layout read by script");
  for (const [proto, props] of [
    [HTMLElement.prototype, ["offsetHeight", "offsetWidth", "offsetTop", "offsetLeft"]],
    [Element.prototype, ["clientHeight", "clientWidth", "scrollHeight", "scrollWidth", "scrollTop", "scrollLeft"]],
  ] as const) {
    for (const prop of props) {
      const descriptor = Object.getOwnPropertyDescriptor(proto, prop)!;
      Object.defineProperty(proto, prop, { ...descriptor, get: timed("layout read by script", descriptor.get as Fn) });
    }
  }

  document.addEventListener(
    "keydown",
    (event) => {
      const at: Record<string, number> = { key: event.timeStamp, listener: performance.now() };
      totals.phase = "task";
      // After the key's task: its microtasks, the editor's update among them, are done.
      setTimeout(() => {
        at.taskEnd ??= performance.now();
        if (totals.phase === "task") totals.phase = "wait";
      }, 0);
      requestAnimationFrame(() => {
        at.frame = performance.now();
        // The key's own task ended before the frame only if its message came first.
        at.taskEnd ??= at.frame;
        totals.phase = "frame";
        setTimeout(() => {
          const end = performance.now();
          totals.phase = "idle";
          totals.keys++;
          drawn++;
          if (totals.parsedAfter === null && window.fixture.parsed()) totals.parsedAfter = drawn;
          totals.split.delay.push(at.listener! - at.key!);
          totals.split.task.push(at.taskEnd! - at.listener!);
          totals.split.wait.push(at.frame! - at.taskEnd!);
          totals.split.frame.push(end - at.frame!);
          totals.painted.push(end - at.key!);
        }, 0);
      });
    },
    true,
  );
}

/** Starts the count again: what came before (opening the note, the first keys) is left out. */
function resetPhases() {
  const totals = (window as unknown as { kvPhases: Phases }).kvPhases;
  totals.keys = 0;
  totals.phases = {};
  totals.split = { delay: [], task: [], wait: [], frame: [] };
  totals.script = { task: 0, frame: 0 };
  totals.painted = [];
  performance.clearMeasures();
}

async function typed(tab: Tab, doc: string): Promise<Phases> {
  await reload(tab);
  await openNote(tab, doc, true);
  await focusMiddle(tab);
  await tab.evaluate(installPhases);
  await watchKeys(tab);
  await tab.keyboard.press("Enter");
  await press(tab, "a", WARM_UP, APART);
  await tab.evaluate(resetPhases);
  await press(tab, "a", KEYS, APART);
  return tab.evaluate(() => {
    const { keys, phases, split, script, painted, parsedAfter } = (window as unknown as { kvPhases: Phases }).kvPhases;
    return { keys, phases, split, script, painted, parsedAfter };
  });
}

const note: string = bigNote();
const site = await serveDir(pageDir);
let runs: { name: string; small: Phases; large: Phases }[];
try {
  printMachine();
  runs = await inEachBrowser(async (browser) => {
    const tab = await browser.open(site.url + "/index.html");
    return { name: browser.name, small: await typed(tab, THREE_LINES), large: await typed(tab, note) };
  });
} finally {
  await site.close();
}
printMachine();

const perKey = (ms: number, p: Phases) => (ms / p.keys).toFixed(2).padStart(7);
const sum = (samples: number[]) => samples.reduce((a, b) => a + b, 0);
const row = (name: string, cells: string[]) => (name.padEnd(58) + cells.map((c) => c.padStart(13)).join("")).trimEnd();
const columns = runs.flatMap((r) => [[r.name.split(" ")[0], "3 lines"], [r.name.split(" ")[0], "1 MB"]]);
const each = (cell: (p: Phases) => string) => runs.flatMap((r) => [cell(r.small), cell(r.large)]);
const p95 = (samples: number[]) => percentile([...samples].sort((a, b) => a - b), 95);
/** How many of the timed keys came while the note was not yet parsed to its end. */
const parsing = (p: Phases) => Math.max(0, (p.parsedAfter ?? Infinity) - WARM_UP - 1);
const p95OrNone = (samples: number[]) => (samples.length ? `${p95(samples).toFixed(2)} (${samples.length})` : "-").padStart(7);

console.log(`\n${runs.map((r) => r.name).join(" beside ")}; ${KEYS} keys each, ${APART} ms apart at the least, live preview on`);
console.log(row("", columns.map((c) => c[0]!)));
console.log(row("ms per key", columns.map((c) => c[1]!)));
print("key to the next painted frame", [
  row(`the note parsed to its end after key (of ${WARM_UP + 1} + ${KEYS})`, each((p) => (p.parsedAfter === null ? "never" : String(p.parsedAfter)).padStart(7))),
  row("mean", each((p) => perKey(sum(p.painted), p))),
  row("p95", each((p) => p95(p.painted).toFixed(2).padStart(7))),
  row("  p95 of the keys while the note was being parsed", each((p) => p95OrNone(p.painted.slice(0, parsing(p))))),
  row("  p95 of the keys after", each((p) => p95OrNone(p.painted.slice(parsing(p))))),
  row("  event to its first listener", each((p) => perKey(sum(p.split.delay), p))),
  row("  the key's own task", each((p) => perKey(sum(p.split.task), p))),
  row("    script timed here", each((p) => perKey(p.script.task, p))),
  row("    the engine's own and script not timed", each((p) => perKey(sum(p.split.task) - p.script.task, p))),
  row("  waiting for the frame", each((p) => perKey(sum(p.split.wait), p))),
  row("  the frame to its paint", each((p) => perKey(sum(p.split.frame), p))),
  row("    script timed here", each((p) => perKey(p.script.frame, p))),
  row("    the engine's own (style, layout, paint)", each((p) => perKey(sum(p.split.frame) - p.script.frame, p))),
]);
const names = [...new Set(runs.flatMap((r) => [...Object.keys(r.small.phases), ...Object.keys(r.large.phases)]))];
const largest = (name: string) => Math.max(...runs.map((r) => (r.large.phases[name]?.self ?? 0) / r.large.keys));
names.sort((a, b) => largest(b) - largest(a));
const phase = (name: string, pick: "self" | "total") => each((p) => perKey(p.phases[name]?.[pick] ?? 0, p));
print("self time per phase (total, with the phases inside it, below)", names.flatMap((name) => [row(name, phase(name, "self")), row("", phase(name, "total"))]));
