import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchBrowser, SCREENSHOT_DIR, startStack, watchErrors, type Stack } from "./harness";

const ADA = { email: "ada@example.com", password: "correct horse battery", name: "Ada Lovelace" };

let browser: Browser;
let stack: Stack;
let server: Stack["web"];
let context: BrowserContext;

beforeAll(async () => {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  browser = await launchBrowser();
  stack = await startStack("web", { users: [ADA] });
  server = stack.web;
});

afterAll(async () => {
  await browser?.close();
  await stack?.close();
});

beforeEach(async () => {
  await context?.close();
  stack.api.server.reset({ users: [ADA] });
  context = await browser.newContext({ serviceWorkers: "block" });
});

/** Signs in the way the web build does: the answer's cookie holds the refresh token for every page. */
async function signIn(): Promise<void> {
  const page = await context.newPage();
  await page.goto(server.url + "/no/such/place");
  const status = await page.evaluate(async (who) => {
    const res = await fetch("/v1/auth/login", {
      method: "POST",
      credentials: "include",
      headers: { "Content-Type": "application/json", "X-Korvel-Client": "web" },
      body: JSON.stringify({ ...who, device: { platform: "web" } }),
    });
    return res.status;
  }, { email: ADA.email, password: ADA.password });
  expect(status).toBe(200);
  await page.close();
}

const refreshes = () => stack.api.server.log.filter((r) => r.method === "POST" && r.path === "/v1/auth/refresh").length;

async function open(path: string): Promise<{ page: Page; errors: string[] }> {
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(server.url + path);
  await page.locator("main").first().waitFor();
  return { page, errors };
}

/** Waits until the page shows the named page (on-demand pages arrive a moment after the address). */
const showsPage = (page: Page, name: string) => page.locator(`main[data-page="${name}"]`).waitFor({ timeout: 10_000 });
const pathOf = (page: Page) => {
  const u = new URL(page.url());
  return u.pathname + u.search;
};

describe("web build, signed out", () => {
  it("sends / to the sign-in page with no redirect parameter", async () => {
    const { page, errors } = await open("/");
    await page.waitForURL((u) => u.pathname === "/login");
    expect(pathOf(page)).toBe("/login");
    await page.getByRole("heading", { name: "Sign in to Korvel" }).waitFor();
    await page.screenshot({ path: join(SCREENSHOT_DIR, "web-login.png") });
    expect(errors).toEqual([]);
  });

  it("sends a guarded address to the sign-in page remembering the whole address", async () => {
    const { page } = await open("/vault/v1/Notes/Idea?file=Notes%2FIdea.md");
    await page.waitForURL((u) => u.pathname === "/login");
    expect(new URL(page.url()).searchParams.get("redirect")).toBe("/vault/v1/Notes/Idea?file=Notes%2FIdea.md");
  });

  it("opens /drive/callback for a phone-app state, and guards it otherwise", async () => {
    const page = await context.newPage();
    await page.goto(server.url + "/drive/callback?state=app.xyz&code=1");
    await page.getByText("Going back to the Korvel app to finish.").waitFor();
    await expect.poll(() => page.getByRole("link", { name: "Open Korvel" }).getAttribute("href")).toBe(
      "korvel://drive-callback?code=1&state=app.xyz",
    );
    await page.goto(server.url + "/drive/callback?state=web.xyz");
    await page.waitForURL((u) => u.pathname === "/login");
  });

  it("shows the not-found page with its window title for an unknown address", async () => {
    const { page, errors } = await open("/no/such/place");
    await expect.poll(() => page.locator("h1").textContent()).toBe("Page not found");
    await expect.poll(() => page.title()).toBe("Page not found · Korvel");
    await expect.poll(() => page.getByRole("link", { name: "Go to Korvel" }).getAttribute("href")).toBe("/");
    await page.screenshot({ path: join(SCREENSHOT_DIR, "web-not-found.png") });
    expect(errors).toEqual([]);
  });

  it("shows the crash screen when a page's code cannot load", async () => {
    await context.route(/\/assets\/InvitePage-.*\.js$/, (route) => route.fulfill({ status: 500, body: "" }));
    const page = await context.newPage();
    await page.goto(server.url + "/invite?token=t1");
    await expect.poll(() => page.getByRole("heading", { name: "Something went wrong" }).textContent()).toBeTruthy();
    await page.getByRole("button", { name: "Reload" }).waitFor();
    await page.screenshot({ path: join(SCREENSHOT_DIR, "web-crash.png") });
  });

  it("paints with the stored preferences from the first frame", async () => {
    await context.addInitScript(() => {
      localStorage.setItem("korvel.preferences", JSON.stringify({ theme: "dark", fontSize: 18, lineNumbers: false }));
    });
    const { page } = await open("/login");
    const seen = await page.evaluate(() => ({
      theme: document.documentElement.getAttribute("data-theme"),
      size: document.documentElement.style.getPropertyValue("--kv-editor-font-size"),
      lines: document.documentElement.getAttribute("data-line-numbers"),
      lang: document.documentElement.lang,
      background: getComputedStyle(document.body).backgroundColor,
    }));
    expect(seen).toEqual({ theme: "dark", size: "18px", lines: "false", lang: "en", background: "rgb(20, 20, 19)" });
    await page.screenshot({ path: join(SCREENSHOT_DIR, "web-login-dark.png") });
  });

  it("reads an empty query parameter as absent", async () => {
    const { page } = await open("/invite?token=");
    await page.getByText("This link is invalid or has expired.").waitFor();
    const previews = stack.api.server.log.filter((r) => r.path === "/v1/invitations/preview");
    expect(previews.map((r) => JSON.parse(r.body))).toEqual([{ token: "" }]);
  });
});

describe("web build, signed in", () => {
  it("follows a safe redirect after sign-in and refuses one that leaves the site", async () => {
    // The vault the redirect lands in exists, so its page opens instead of reporting it missing.
    stack.api.server.reset({ users: [ADA], vaults: [{ id: "v1", name: "Notes" }] });
    await signIn();
    const { page, errors } = await open("/login?redirect=%2Fvault%2Fv1%2FNote");
    await page.waitForURL((u) => u.pathname === "/vault/v1/Note");
    await showsPage(page, "vault");
    for (const bad of ["//evil.example/x", "/\\evil.example", "https://evil.example"]) {
      await page.goto(server.url + "/login?redirect=" + encodeURIComponent(bad));
      await page.waitForURL((u) => u.pathname === "/" && u.origin === server.url);
      await page.getByRole("heading", { name: "Your vaults" }).waitFor();
    }
    expect(errors).toEqual([]);
  });

  it("turns /settings?section=x into /settings/x and drops the old history entry", async () => {
    await signIn();
    const { page } = await open("/");
    await page.evaluate(() => {
      history.pushState({}, "", "/settings?section=ai");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.waitForURL((u) => u.pathname === "/settings/ai");
    await page.goBack();
    await page.waitForURL((u) => u.pathname === "/");
    const { page: admin } = await open("/admin?tab=overview");
    expect(pathOf(admin)).toBe("/admin?tab=overview");
    // The console itself answers: this account is not staff.
    await admin.getByText("This page is for Korvel staff.").waitFor();
  });

  it("shares one sign-in between two pages, refreshing one at a time", async () => {
    await signIn();
    // Each refresh is held back a moment on its way, so two that are not serialised would overlap
    // (and the second would present a refresh token the first had already rotated out).
    let inFlight = 0;
    let maxConcurrentRefreshes = 0;
    await context.route("**/v1/auth/refresh", async (route) => {
      inFlight++;
      maxConcurrentRefreshes = Math.max(maxConcurrentRefreshes, inFlight);
      await new Promise((r) => setTimeout(r, 150));
      await route.continue();
      inFlight--;
    });
    const before = refreshes();
    const [a, b] = await Promise.all([open("/"), open("/")]);
    await a.page.getByRole("heading", { name: "Your vaults" }).waitFor();
    await b.page.getByRole("heading", { name: "Your vaults" }).waitFor();
    expect(refreshes() - before).toBe(2);
    expect(maxConcurrentRefreshes).toBe(1);
    await a.page.screenshot({ path: join(SCREENSHOT_DIR, "web-home.png") });

    // Signing out in one page moves a guarded page of the other to the sign-in page.
    await b.page.evaluate(() => new BroadcastChannel("korvel-session").postMessage("signed-out"));
    await a.page.waitForURL((u) => u.pathname === "/login");
  });

  it("empties the query cache when another page signs out", async () => {
    await signIn();
    const a = await open("/");
    await a.page.getByRole("heading", { name: "Your vaults" }).waitFor();
    await a.page.getByText("You have no vaults yet.", { exact: false }).waitFor();
    const listed = () => stack.api.server.log.filter((r) => r.method === "GET" && r.path === "/v1/vaults").length;
    const before = listed();
    // Another page of the same origin signs out; this one moves to the sign-in page.
    const b = await context.newPage();
    await b.goto(server.url + "/no/such/place");
    await b.evaluate(() => new BroadcastChannel("korvel-session").postMessage("signed-out"));
    await a.page.waitForURL((u) => u.pathname === "/login");
    // Signing in again within the cache's freshness asks the server again: nothing was kept.
    await a.page.getByLabel("Email").fill(ADA.email);
    await a.page.getByLabel("Password").fill(ADA.password);
    await a.page.getByRole("button", { name: "Sign in" }).click();
    await a.page.getByText("You have no vaults yet.", { exact: false }).waitFor();
    expect(listed()).toBe(before + 1);
  });
});
