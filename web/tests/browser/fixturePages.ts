// Test pages that mount one part of the interface with a fake host: each is built from its folder
// under fixtures/ and served on loopback, under the desktop program's content policy or in front of
// the test server as the page needs.
import { join } from "node:path";
import { build } from "vite";
import { afterAll, beforeAll, beforeEach } from "vitest";
import type { Browser, BrowserContext } from "playwright-core";
import {
  WEB_ROOT, launchBrowser, serveDir, startTestServer, type RunningTestServer, type ServeOptions, type StaticServer,
} from "./harness";
import { fixtureDist } from "./fixtures/fixtureConfig";

/** Builds the test page in fixtures/<name> and serves the build. */
export async function serveFixture(name: string, options: ServeOptions = {}): Promise<StaticServer> {
  await build({ configFile: join(WEB_ROOT, `tests/browser/fixtures/${name}/vite.config.ts`) });
  return serveDir(fixtureDist(name), options);
}

export interface FixtureRun {
  browser: Browser;
  site: StaticServer;
  /** The test server behind the page's /v1/; there is one only when the run was given a state. */
  api: RunningTestServer;
  /** Contexts a test opened: closed before the next test starts and the server is reset. */
  contexts: BrowserContext[];
}

/**
 * One served test page and one browser for a test file. Given a state, a test server answers the
 * page's /v1/ (and its websockets) and is reset to the state before each test.
 */
export function fixtureRun(name: string, options: { csp?: string; state?: () => Record<string, unknown> } = {}): FixtureRun {
  const { csp, state } = options;
  const run = { contexts: [] as BrowserContext[] } as FixtureRun;
  beforeAll(async () => {
    if (state) run.api = await startTestServer(state());
    run.site = await serveFixture(name, { csp, proxy: run.api?.url });
    run.browser = await launchBrowser();
  }, 180_000);
  afterAll(async () => {
    await run.browser?.close();
    await run.site?.close();
    await run.api?.close();
  });
  beforeEach(async () => {
    for (const context of run.contexts.splice(0)) await context.close();
    if (state) run.api.server.reset(state());
  });
  return run;
}
