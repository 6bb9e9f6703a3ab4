// Benchmark of reading a zip for an import in chromium: a Notion-like export of 3,000 small pages and
// one of 1,017 larger notes, each read from a picked file and planned, beside the same work reading
// each entry on its own (two small reads of the file an entry), taking turns. Prints figures; sets no
// limits.
// Run from the repository: node bench/web-import/run.mjs
import { join } from "node:path";
import { runBenchmark, web } from "../web-run.mjs";

await runBenchmark(import.meta.dirname, {
  pages: {
    page: {
      root: join(import.meta.dirname, "page"),
      logLevel: "warn",
      define: { "import.meta.env.KORVEL_PLATFORM": JSON.stringify("web") },
      // The page makes its archives with the web folder's zip library.
      resolve: { alias: [{ find: /^fflate$/, replacement: join(web, "node_modules", "fflate") }] },
    },
  },
});
