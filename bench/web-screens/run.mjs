// Benchmark of the workspace screens in chromium: the file tree's first draw over a 20,000-file vault
// and keyboard moves through it with its folders opening, and search as you type over 10,000 notes
// with the search index in its real worker. Prints figures; sets no limits.
// Run from the repository: node bench/web-screens/run.mjs
import { join } from "node:path";
import { fromWeb, runBenchmark, web } from "../web-run.mjs";

const { default: react } = await fromWeb("@vitejs/plugin-react");
await runBenchmark(import.meta.dirname, {
  pages: {
    page: {
      root: join(import.meta.dirname, "page"),
      logLevel: "warn",
      plugins: [react()],
      // A production build: React as it runs for people, not its development checks.
      mode: "production",
      define: { "import.meta.env.KORVEL_PLATFORM": JSON.stringify("web") },
      // The page lives here, its packages in the web folder.
      resolve: { alias: [{ find: /^(react|react-dom|@tanstack\/react-query)(\/.*)?$/, replacement: join(web, "node_modules", "$1$2") }] },
      build: { chunkSizeWarningLimit: 8192 },
    },
  },
});
