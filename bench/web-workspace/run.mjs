// Benchmark of the web workspace in chromium: a 10,000-note vault opened from memory storage to a
// ready controller (texts loaded, link index built, search fed), and the quick switcher filtering
// 20,000 paths per key press. Prints figures; sets no limits.
// Run from the repository: node bench/web-workspace/run.mjs
import { join } from "node:path";
import { runBenchmark } from "../web-run.mjs";

await runBenchmark(import.meta.dirname, {
  pages: {
    page: {
      root: join(import.meta.dirname, "page"),
      logLevel: "warn",
      define: { "import.meta.env.KORVEL_PLATFORM": JSON.stringify("web") },
      build: { chunkSizeWarningLimit: 4096 },
    },
  },
});
