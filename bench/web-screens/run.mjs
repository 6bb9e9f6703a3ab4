// Benchmark of the workspace screens in chromium: the file tree's first draw over a 20,000-file vault
// and keyboard moves through it with its folders opening, and search as you type over 10,000 notes
// with the search index in its real worker. Prints figures; sets no limits.
// Run from the repository: node bench/web-screens/run.mjs
import { runBenchmark } from "../web-run.mjs";
import { page } from "./page-build.mjs";

await runBenchmark(import.meta.dirname, { pages: { page } });
