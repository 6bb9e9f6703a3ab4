// Benchmark of the note editor in chromium: opening and typing into a 1 MB note with live preview,
// and formatting a 200-row table on Tab. Prints figures; sets no limits.
// Run from the repository: node bench/web-editor/run.mjs
import { join } from "node:path";
import { runBenchmark, web } from "../web-run.mjs";

// The browser tests' editor page, built as the interface is built.
await runBenchmark(import.meta.dirname, { pages: { page: { configFile: join(web, "tests/browser/fixtures/editor/vite.config.ts") } } });
