// Benchmark of the note editor in chromium: opening and typing into a 1 MB note with live preview,
// and formatting a 200-row table on Tab. Prints figures; sets no limits.
// Run from the repository: node bench/web-editor/run.mjs
// With --profile it prints instead where the time of each key goes (profile.ts); `--profile typing`
// or `--profile tab` profiles only that part.
// With --webkit it prints instead the keys in WebKitGTK, the engine the desktop program draws with,
// beside the same in chromium, in one run (webkit.ts): typing with live preview into the 1 MB note
// and into a three-line note, with their ratio beside its goal, the first Tab in an unaligned
// 200-row table, each form of search as you type over 10,000 notes, and the longest hold of the
// page's thread while a 10,000-note vault opens. It starts its own Xvfb display, WebKitWebDriver and WebKit's MiniBrowser (Debian's
// packages xvfb, webkit2gtk-driver and libwebkit2gtk-4.1-0, as scripts/install-deps.sh installs;
// KORVEL_MINIBROWSER names another MiniBrowser) and stops them afterwards.
// With --webkit --profile it prints instead where each key's time goes in WebKitGTK beside chromium,
// in the three-line and the 1 MB note (phases.ts): each phase of the key, timed in the page.
import { join } from "node:path";
import { runBenchmark, web } from "../web-run.mjs";
import { page as screens } from "../web-screens/page-build.mjs";
import { page as workspace } from "../web-workspace/page-build.mjs";

const profile = process.argv.includes("--profile");
const webkit = process.argv.includes("--webkit");
// The browser tests' editor page, built as the interface is built (unminified for a profile, so
// its functions keep their names).
const page = { configFile: join(web, "tests/browser/fixtures/editor/vite.config.ts"), ...(profile ? { build: { minify: false } } : {}) };
const only = profile && !webkit ? process.argv.slice(process.argv.indexOf("--profile") + 1) : [];
// Beside WebKitGTK, search as you type and opening a vault are measured on their own benchmarks' pages.
const beside = webkit && !profile;
await runBenchmark(import.meta.dirname, {
  pages: beside ? { page, screens, workspace } : { page },
  drivers: [webkit ? (profile ? "phases.ts" : "webkit.ts") : profile ? "profile.ts" : "bench.ts"],
  args: (out) => (beside ? ["page", "screens", "workspace"].map((name) => join(out, name)) : [join(out, "page"), ...only]),
});
