// Benchmark of web sync and search, in Node and in chromium: search index build, query times and
// memory over 10,000 notes; first and no-change syncs of memory vaults against the test server; and
// the companion's figures for the same sync set. Prints figures; sets no limits.
// Run from the repository: node bench/web-sync/run.mjs
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const here = new URL(".", import.meta.url).pathname;
const root = join(here, "..", "..");
const web = join(root, "web");
const load = async (name) => import(pathToFileURL(createRequire(join(web, "package.json")).resolve(name)).href);

// Inside the web folder, so the bundles find its packages (playwright-core) as their own.
const out = mkdtempSync(join(web, "node_modules", ".korvel-sync-bench-"));
try {
  // The page with its worker is built the way the interface is; the Node parts are bundled with
  // their libraries except the browser driver.
  const { build } = await load("vite");
  await build({ root: join(here, "page"), logLevel: "warn", build: { outDir: join(out, "page"), emptyOutDir: true } });
  const { rolldown } = await load("rolldown");
  for (const [input, file] of [["bench.ts", "bench.mjs"], ["nodeWorker.ts", "worker.mjs"]]) {
    const bundle = await rolldown({ input: join(here, input), platform: "node", external: ["playwright-core"], logLevel: "silent" });
    // The browser-test helpers read __dirname, which an ES module does not have.
    await bundle.write({ file: join(out, file), format: "esm", banner: "const __dirname = import.meta.dirname;" });
  }
  const run = spawnSync(process.execPath, ["--expose-gc", join(out, "bench.mjs"), root, join(out, "page"), join(out, "worker.mjs")], {
    stdio: "inherit",
  });
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
