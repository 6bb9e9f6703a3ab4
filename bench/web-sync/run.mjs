// Benchmark of web sync and search, in Node and in chromium: search index build, query times and
// memory over 10,000 notes; first and no-change syncs of memory vaults against the test server; and
// the companion's figures for the same sync set. Prints figures; sets no limits.
// Run from the repository: node bench/web-sync/run.mjs
import { join } from "node:path";
import { root, runBenchmark } from "../web-run.mjs";

// The page with its worker is built the way the interface is; the Node parts are bundled with
// their libraries except the browser driver.
await runBenchmark(import.meta.dirname, {
  pages: { page: { root: join(import.meta.dirname, "page"), logLevel: "warn" } },
  drivers: ["bench.ts", "nodeWorker.ts"],
  node: ["--expose-gc"],
  args: (out) => [root, join(out, "page"), join(out, "nodeWorker.mjs")],
});
