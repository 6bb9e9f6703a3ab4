// Shared pieces of the vault tools' browser tests: the test server's people and vaults, the small
// test page that mounts the workspace over a server vault, and one browser for a test file.
import type { Page } from "playwright-core";
import { watchErrors } from "./harness";
import { fixtureRun, type FixtureRun } from "./fixturePages";
import { newContext, screenshotPath } from "./accountPages";

export const PEOPLE = {
  olive: { id: "u-olive", email: "olive@example.com", password: "olive password", name: "Olive Owner" },
  ada: { id: "u-ada", email: "ada@example.com", password: "ada password", name: "Ada Admin" },
  max: { id: "u-max", email: "max@example.com", password: "max password", name: "Max Member" },
  gus: { id: "u-gus", email: "gus@example.com", password: "gus password", name: "Gus Guest" },
} as const;
export type Person = (typeof PEOPLE)[keyof typeof PEOPLE];

export const TEAM = "team-vault";
export const MINE = "olive-vault";

export function toolsState(extra: Record<string, unknown> = {}): Record<string, unknown> {
  return structuredClone({
    users: Object.values(PEOPLE),
    vaults: [
      { id: TEAM, name: "Team notes", workspace_id: "w1" },
      { id: MINE, name: "Olive's notes", owner_id: PEOPLE.olive.id },
    ],
    workspaces: [{
      id: "w1", name: "Acme",
      members: [
        { user_id: PEOPLE.olive.id, role: "owner" }, { user_id: PEOPLE.ada.id, role: "admin" },
        { user_id: PEOPLE.max.id, role: "member" }, { user_id: PEOPLE.gus.id, role: "guest" },
      ],
    }],
    groups: [{ id: "g-design", workspace_id: "w1", name: "Design", members: [PEOPLE.max.id, PEOPLE.gus.id] }],
    ...extra,
  });
}

/** One browser, test server and test page for a file; each test gets fresh contexts and server state. */
export function toolsRun(state: () => Record<string, unknown> = () => toolsState()): FixtureRun {
  return fixtureRun("tools", { state });
}

/** Writes a note into a server vault as another device would. */
export function serverNote(run: FixtureRun, vault: string, path: string, content: string): string {
  const out = run.api.server.serverWrite({ vault_id: vault, path, content }) as { results: { file_id: string }[] };
  return out.results[0]!.file_id;
}

export interface Opened {
  page: Page;
  errors: string[];
}

/** The test page signed in as the person, over the vault, once its first sync has finished. */
export async function openTools(
  run: FixtureRun,
  who: Person,
  vault = TEAM,
  options: { local?: boolean; open?: string; permissions?: string[] } = {},
): Promise<Opened> {
  const context = await newContext(run.browser, { viewport: { width: 1100, height: 760 }, permissions: options.permissions });
  run.contexts.push(context);
  const page = await context.newPage();
  page.setDefaultTimeout(10_000);
  const errors = watchErrors(page);
  const query = new URLSearchParams({ email: who.email, password: who.password, vault, ...(options.local ? { local: "1" } : {}) });
  await page.goto(`${run.site.url}/?${query}`);
  await page.waitForFunction(() => {
    const c = window.toolsFixture?.controller;
    return c?.session.store.get().status === "ready" && !c.session.store.get().syncing;
  });
  if (options.open) await page.evaluate((p) => window.toolsFixture.controller!.open(p), options.open);
  return { page, errors };
}

export const openDialog = (page: Page, dialog: object) =>
  page.evaluate((d) => window.toolsFixture.controller!.openDialog(d as never), dialog);

export const syncNow = (page: Page) => page.evaluate(() => window.toolsFixture.controller!.session.syncNow());

export const vaultText = (page: Page, path: string) => page.evaluate((p) => window.toolsFixture.controller!.session.text(p), path);

/** The page's own errors; refusals the tests provoke show as failed resources and do not count. */
export const pageErrors = (errors: string[]) => errors.filter((e) => !e.startsWith("console: Failed to load resource"));

export async function shot(page: Page, name: string): Promise<void> {
  await page.screenshot({ path: screenshotPath(`tools-${name}`) });
}
