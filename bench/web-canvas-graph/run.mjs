// Benchmark of the canvas board and the graph view in chromium: the first frame of a 10,000-note
// graph with 30,000 links and the frame rate of panning and zooming it while its layout runs; the
// frame rate of panning and zooming a canvas of 1,000 cards. Prints figures; sets no limits.
// Run from the repository: node bench/web-canvas-graph/run.mjs
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const here = new URL(".", import.meta.url).pathname;
const root = join(here, "..", "..");
const web = join(root, "web");
const load = async (name) => import(pathToFileURL(createRequire(join(web, "package.json")).resolve(name)).href);

// Inside the web folder, so the bundle finds its packages (playwright-core) as its own.
const out = mkdtempSync(join(web, "node_modules", ".korvel-canvas-graph-bench-"));
try {
  // The browser tests' pages, built as the interface is built.
  const { build } = await load("vite");
  for (const name of ["canvas", "graph"]) {
    await build({
      configFile: join(web, `tests/browser/fixtures/${name}/vite.config.ts`),
      build: { outDir: join(out, name), emptyOutDir: true },
    });
  }
  const { rolldown } = await load("rolldown");
  const bundle = await rolldown({ input: join(here, "bench.ts"), platform: "node", external: ["playwright-core"], logLevel: "silent" });
  // The browser-test helpers read __dirname, which an ES module does not have.
  await bundle.write({ file: join(out, "bench.mjs"), format: "esm", banner: "const __dirname = import.meta.dirname;" });
  const run = spawnSync(process.execPath, [join(out, "bench.mjs"), join(out, "canvas"), join(out, "graph")], { stdio: "inherit" });
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
