// Benchmark of the web core: note parsing, the link graph, merging and import planning, on seeded
// fixtures. Prints figures; sets no limits. Run from the repository: node bench/web-core/run.mjs
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { fromWeb, web } from "../web-run.mjs";
import * as fixtures from "./fixtures.mjs";

// The package is TypeScript: bundle it (with its libraries) the way the interface's build does.
const { rolldown } = await fromWeb("rolldown");
const out = mkdtempSync(join(tmpdir(), "korvel-core-bench-"));
let core;
try {
  const bundle = await rolldown({ input: join(web, "packages/core/src/index.ts"), platform: "node", logLevel: "silent" });
  await bundle.write({ file: join(out, "core.mjs"), format: "esm" });
  core = await import(pathToFileURL(join(out, "core.mjs")).href);
} finally {
  rmSync(out, { recursive: true, force: true });
}

function measure(name, target, runs, fn) {
  fn(); // warm up
  const times = [];
  let result;
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    result = fn();
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(
    `${name.padEnd(44)} median ${median.toFixed(1).padStart(8)} ms   min ${times[0].toFixed(1).padStart(8)} ms   (${target === null ? "no target" : `target ${target} ms`}, ${runs} runs)`,
  );
  return result;
}

console.log(`node ${process.version}`);

// The fixtures build their texts by joining pieces, which leaves strings made of pieces that every
// read has to walk through; a vault's texts reach the core decoded from the files' bytes, as one
// piece each, so the texts are measured in that form.
const encoder = new TextEncoder();
const decoder = new TextDecoder();
const asRead = (text) => decoder.decode(encoder.encode(text));

const note = asRead(fixtures.bigNote());
const parsed = measure(`parseNote, ${(note.length / 1048576).toFixed(2)} MB note`, 20, 15, () => core.parseNote(note));
console.log(`  ${parsed.links.length} links, ${parsed.tags.length} tags, ${parsed.headings.length} headings`);
const huge = asRead(fixtures.bigNote(20241216, 5 << 20));
measure(`parseNote, ${(huge.length / 1048576).toFixed(2)} MB note`, 100, 7, () => core.parseNote(huge));
const line = asRead(fixtures.singleLineNote());
measure(`parseNote, ${(line.length / 1048576).toFixed(2)} MB single line`, 20, 15, () => core.parseNote(line));

const files = fixtures.vault().map((f) => ({ path: asRead(f.path), content: f.content && asRead(f.content) }));
const bytes = files.reduce((n, f) => n + (f.content?.length ?? 0), 0);
const graph = measure(`buildLinkGraph, ${files.length} files (${(bytes / 1048576).toFixed(1)} MB)`, 400, 3, () =>
  core.buildLinkGraph(files),
);
// The same build with every note's parse handed in: what resolving the links and gathering
// backlinks and tags cost on their own.
measure("buildLinkGraph, parses given", null, 5, () => core.buildLinkGraph(files, (_content, path) => graph.notes.get(path)));
let links = 0;
for (const o of graph.outgoing.values()) links += o.length;
console.log(`  ${graph.notes.size} notes, ${links} links, ${graph.backlinks.size} linked-to files, ${graph.tags.size} tags`);
const small = files.filter((f) => (f.content?.length ?? 0) < 1 << 19);
measure(`buildLinkGraph, without the three 1 MB notes`, 400, 3, () => core.buildLinkGraph(small));

const m = fixtures.mergeCase();
const merged = measure("merge3, 20,000 lines, 400 edits a side", 30, 21, () => core.merge3(m.base, m.local, m.remote));
console.log(`  merged: ${merged === null ? "refused" : `${merged.length} characters`}`);

const entries = fixtures.notionExport();
const plan = measure(`planImport, ${entries.length}-file Notion export`, 500, 7, () => core.planImport(entries));
console.log(`  ${plan.files.length} planned, ${plan.skipped.length} skipped, source ${plan.source}`);
