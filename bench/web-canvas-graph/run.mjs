// Benchmark of the canvas board and the graph view in chromium: the first frame of a 10,000-note
// graph with 30,000 links and the frame rate of panning and zooming it while its layout runs; the
// frame rate of panning and zooming a canvas of 1,000 cards. Prints figures; sets no limits.
// Run from the repository: node bench/web-canvas-graph/run.mjs
import { join } from "node:path";
import { runBenchmark, web } from "../web-run.mjs";

// The browser tests' pages, built as the interface is built.
const page = (name) => ({ configFile: join(web, `tests/browser/fixtures/${name}/vite.config.ts`) });
await runBenchmark(import.meta.dirname, { pages: { canvas: page("canvas"), graph: page("graph") } });
