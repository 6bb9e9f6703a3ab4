// How every browser benchmark starts: its pages built with vite and its Node drivers bundled with
// rolldown, as the interface is built; the first driver run on what was built; all of it removed
// afterwards. Used by bench/web-*/run.mjs.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { basename, join } from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

export const root = join(import.meta.dirname, "..");
export const web = join(root, "web");

/** One of the web folder's packages, found as the interface's build finds it. */
export const fromWeb = async (name) => import(pathToFileURL(createRequire(join(web, "package.json")).resolve(name)).href);

/**
 * Builds each of `pages` (a name and its vite config) into a folder of that name, bundles each of
 * `drivers` (TypeScript files in the benchmark's folder `here`) to <name>.mjs, and runs the first
 * driver in Node, with `node` flags, on `args(out)` (by default the pages' folders, in order). The
 * driver's exit status becomes this process's.
 */
export async function runBenchmark(here, { pages = {}, drivers = ["bench.ts"], node = [], args } = {}) {
  const bundled = (driver) => driver.replace(/\.ts$/, ".mjs");
  // Inside the web folder, so the bundles find its packages (React, playwright-core) as their own.
  const out = mkdtempSync(join(web, "node_modules", `.korvel-${basename(here)}-`));
  try {
    const { build } = await fromWeb("vite");
    for (const [name, config] of Object.entries(pages)) {
      await build({ ...config, build: { ...config.build, outDir: join(out, name), emptyOutDir: true } });
    }
    const { rolldown } = await fromWeb("rolldown");
    for (const driver of drivers) {
      const bundle = await rolldown({ input: join(here, driver), platform: "node", external: ["playwright-core"], logLevel: "silent" });
      // The browser-test helpers read __dirname, which an ES module does not have.
      await bundle.write({ file: join(out, bundled(driver)), format: "esm", banner: "const __dirname = import.meta.dirname;" });
    }
    const given = args ? args(out) : Object.keys(pages).map((name) => join(out, name));
    const run = spawnSync(process.execPath, [...node, join(out, bundled(drivers[0])), ...given], { stdio: "inherit" });
    process.exitCode = run.status ?? 1;
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}
