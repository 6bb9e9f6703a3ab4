// Benchmark of the web workspace in chromium: a 10,000-note vault opened from memory storage to a
// ready controller (texts loaded, link index built, search fed), and the quick switcher filtering
// 20,000 paths per key press. Prints figures; sets no limits.
// Run from the repository: node bench/web-workspace/run.mjs
import { runBenchmark } from "../web-run.mjs";
import { page } from "./page-build.mjs";

await runBenchmark(import.meta.dirname, { pages: { page } });
