import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";
import type { Plugin } from "vite";

/** The web build's offline cache script; the desktop build has none. */
function serviceWorker(): Plugin {
  return {
    name: "korvel-service-worker",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "sw.js", source: readFileSync(new URL("./sw/sw.js", import.meta.url), "utf8") });
    },
  };
}

// One code base, two builds: the build mode picks the platform. The desktop build is served by the
// desktop program from its own scheme, so its asset paths are relative and nothing is inlined as script.
export default defineConfig(({ mode }) => {
  const desktop = mode === "desktop";
  return {
    base: desktop ? "./" : "/",
    plugins: desktop ? [react()] : [react(), serviceWorker()],
    define: {
      "import.meta.env.KORVEL_PLATFORM": JSON.stringify(desktop ? "desktop" : "web"),
    },
    build: {
      // KORVEL_DIST_SUFFIX keeps side-by-side test runs from overwriting each other's bundles.
      outDir: (desktop ? "dist-desktop" : "dist") + (process.env.KORVEL_DIST_SUFFIX ?? ""),
      emptyOutDir: true,
      sourcemap: true,
      modulePreload: { polyfill: false },
      chunkSizeWarningLimit: 2048,
    },
    test: {
      environment: "jsdom",
      include: ["src/**/*.test.{ts,tsx}", "packages/*/src/**/*.test.{ts,tsx}"],
      setupFiles: ["./src/test-setup.ts"],
      restoreMocks: true,
      // Vitest's 5 s default is too short for the editor, router and merge tests when the run shares
      // a loaded two-core machine (jsdom set-up alone can take seconds there); a stuck test still
      // ends within half a minute.
      testTimeout: 30_000,
    },
  };
});
