// Benchmark of the workspace screens in chromium: the file tree's first draw over a 20,000-file vault
// and keyboard moves through it with its folders opening, and search as you type over 10,000 notes
// with the search index in its real worker. Prints figures; sets no limits.
// Run from the repository: node bench/web-screens/run.mjs
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const here = new URL(".", import.meta.url).pathname;
const web = join(here, "..", "..", "web");
const load = async (name) => import(pathToFileURL(createRequire(join(web, "package.json")).resolve(name)).href);

// Inside the web folder, so the bundles find its packages (React, playwright-core) as their own.
const out = mkdtempSync(join(web, "node_modules", ".korvel-screens-bench-"));
try {
  const { build } = await load("vite");
  const { default: react } = await load("@vitejs/plugin-react");
  await build({
    root: join(here, "page"),
    logLevel: "warn",
    plugins: [react()],
    // A production build: React as it runs for people, not its development checks.
    mode: "production",
    define: { "import.meta.env.KORVEL_PLATFORM": JSON.stringify("web") },
    // The page lives here, its packages in the web folder.
    resolve: { alias: [{ find: /^(react|react-dom|@tanstack\/react-query)(\/.*)?$/, replacement: join(web, "node_modules", "$1$2") }] },
    build: { outDir: join(out, "page"), emptyOutDir: true, chunkSizeWarningLimit: 8192 },
  });
  const { rolldown } = await load("rolldown");
  const bundle = await rolldown({ input: join(here, "bench.ts"), platform: "node", external: ["playwright-core"], logLevel: "silent" });
  // The browser-test helpers read __dirname, which an ES module does not have.
  await bundle.write({ file: join(out, "bench.mjs"), format: "esm", banner: "const __dirname = import.meta.dirname;" });
  const run = spawnSync(process.execPath, [join(out, "bench.mjs"), join(out, "page")], { stdio: "inherit" });
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
