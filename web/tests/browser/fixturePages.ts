// Test pages that mount one part of the interface with a fake host: built from their folder under
// fixtures/ and served under the desktop program's content policy.
import { join } from "node:path";
import { build } from "vite";
import { DESKTOP_CSP, WEB_ROOT, serveDir, type StaticServer } from "./harness";

export async function serveFixture(name: string): Promise<StaticServer> {
  await build({ configFile: join(WEB_ROOT, `tests/browser/fixtures/${name}/vite.config.ts`) });
  return serveDir(join(WEB_ROOT, `dist-${name}-fixture${process.env.KORVEL_DIST_SUFFIX ?? ""}`), { csp: DESKTOP_CSP });
}
