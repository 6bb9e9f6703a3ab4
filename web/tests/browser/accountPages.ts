// Shared pieces of the account-page browser tests: the test server's starting state, a page per
// test with its errors watched, and the screenshot folder.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchBrowser, SCREENSHOT_DIR, startStack, watchErrors, type Stack } from "./harness";

export const ADA = { email: "ada@example.com", password: "correct horse battery", name: "Ada Lovelace" };
export const BOB = { email: "bob@example.com", password: "second factor pw", name: "Bob", mfa_code: "123456", recovery_codes: ["rc-1111-2222"] };

export const VAULT_A = "0b7c6c1e-6f43-4a55-9a43-3f5b1c2d9e01";
export const VAULT_TEAM = "1c8d7d2f-7a54-4b66-8b54-4a6c2d3e0f12";

export function baseState(): Record<string, unknown> {
  return structuredClone({
    users: [ADA, BOB, { email: "new@example.com", password: "not yet confirmed", email_verified: false }],
    vaults: [
      { id: VAULT_A, name: "Research notes", updated_at: "2024-03-05T10:00:00Z" },
      { id: VAULT_TEAM, name: "Team handbook", updated_at: "2024-03-01T10:00:00Z", workspace_id: "w1" },
    ],
    workspaces: [{ id: "w1", name: "Acme", members: [{ email: ADA.email, role: "admin" }, { email: BOB.email, role: "guest" }] }],
    sso: [{ domain: "acme.test", required: true }, { domain: "saml.test", protocol: "saml" }],
  });
}

export function screenshotPath(name: string): string {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  return join(SCREENSHOT_DIR, `${name}.png`);
}

export interface Opened {
  page: Page;
  errors: string[];
}

export async function openPage(context: BrowserContext, url: string): Promise<Opened> {
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(url);
  return { page, errors };
}

export async function newContext(browser: Browser, options: Parameters<Browser["newContext"]>[0] = {}): Promise<BrowserContext> {
  return browser.newContext({ serviceWorkers: "block", ...options });
}

/** Signs in through the sign-in page as a person would. */
export async function signIn(page: Page, stack: Stack, who: { email: string; password: string }, path = "/login"): Promise<void> {
  await page.goto(stack.web.url + path);
  await page.getByLabel("Email").fill(who.email);
  await page.getByLabel("Password").fill(who.password);
  await page.getByRole("button", { name: "Sign in" }).click();
}

export const pathOf = (page: Page): string => {
  const u = new URL(page.url());
  return u.pathname + u.search;
};

/** The request log of the test server for one path. */
export const requests = (stack: Stack, method: string, path: string) =>
  stack.api.server.log.filter((r: { method: string; path: string }) => r.method === method && r.path === path);

export interface AccountRun {
  browser: Browser;
  stack: Stack;
  /** A fresh browser context for each test. */
  context: BrowserContext;
}

/**
 * One browser and one stack for a test file (by default the web build against the test server), and
 * for each test a fresh context and the server reset to the state.
 */
export function accountRun(
  state: () => Record<string, unknown> = baseState,
  start: () => Promise<Stack> = () => startStack("web", state()),
): AccountRun {
  const run = {} as AccountRun;
  beforeAll(async () => {
    run.browser = await launchBrowser();
    run.stack = await start();
  }, 120_000);
  afterAll(async () => {
    await run.browser?.close();
    await run.stack?.close();
  });
  beforeEach(async () => {
    await run.context?.close();
    run.stack.api.server.reset(state());
    run.context = await newContext(run.browser);
  });
  return run;
}
