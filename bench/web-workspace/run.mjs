// Benchmark of the web workspace in chromium: a 10,000-note vault opened from memory storage to a
// ready controller (texts loaded, link index built, search fed), and the quick switcher filtering
// 20,000 paths per key press. Prints figures; sets no limits.
// Run from the repository: node bench/web-workspace/run.mjs
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const here = new URL(".", import.meta.url).pathname;
const web = join(here, "..", "..", "web");
const load = async (name) => import(pathToFileURL(createRequire(join(web, "package.json")).resolve(name)).href);

// Inside the web folder, so the bundles find its packages (playwright-core) as their own.
const out = mkdtempSync(join(web, "node_modules", ".korvel-workspace-bench-"));
try {
  const { build } = await load("vite");
  await build({
    root: join(here, "page"),
    logLevel: "warn",
    define: { "import.meta.env.KORVEL_PLATFORM": JSON.stringify("web") },
    build: { outDir: join(out, "page"), emptyOutDir: true, chunkSizeWarningLimit: 4096 },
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
