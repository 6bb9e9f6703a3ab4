import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchBrowser, SCREENSHOT_DIR, serveDir, watchErrors, WEB_DIST, type StaticServer } from "./harness";
import { fakeApi, type FakeApi } from "./fakeApi";

let browser: Browser;
let server: StaticServer;
let api: FakeApi;
let context: BrowserContext;

beforeAll(async () => {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  browser = await launchBrowser();
  api = fakeApi({ refreshDelayMs: 150 });
  server = await serveDir(WEB_DIST, { api: (req, res, body) => api.handler(req, res, body) });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

beforeEach(async () => {
  await context?.close();
  context = await browser.newContext({ serviceWorkers: "block" });
});

async function signIn(): Promise<void> {
  const token = api.issue();
  await context.addCookies([{ name: "korvel_rt", value: token, url: server.url, httpOnly: true }]);
}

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
    await showsPage(page, "login");
    await page.screenshot({ path: join(SCREENSHOT_DIR, "web-login.png") });
    expect(errors).toEqual([]);
  });

  it("sends a guarded address to the sign-in page remembering the whole address", async () => {
    const { page } = await open("/vault/v1/Notes/Idea?file=Notes%2FIdea.md");
    await page.waitForURL((u) => u.pathname === "/login");
    expect(new URL(page.url()).searchParams.get("redirect")).toBe("/vault/v1/Notes/Idea?file=Notes%2FIdea.md");
  });

  it("opens /drive/callback for a phone-app state, and guards it otherwise", async () => {
    const { page } = await open("/drive/callback?state=app.xyz&code=1");
    await showsPage(page, "drive-callback");
    await page.goto(server.url + "/drive/callback?state=web.xyz");
    await page.waitForURL((u) => u.pathname === "/login");
  });

  it("shows the not-found page with its window title for an unknown address", async () => {
    const { page, errors } = await open("/no/such/place");
    await expect(page.locator("h1").textContent()).resolves.toBe("Page not found");
    await expect(page.title()).resolves.toBe("Page not found · Korvel");
    await expect(page.getByRole("link", { name: "Go to Korvel" }).getAttribute("href")).resolves.toBe("/");
    await page.screenshot({ path: join(SCREENSHOT_DIR, "web-not-found.png") });
    expect(errors).toEqual([]);
  });

  it("shows the crash screen when a page's code cannot load", async () => {
    await context.route(/\/assets\/onDemand-.*\.js$/, (route) => route.fulfill({ status: 500, body: "" }));
    const page = await context.newPage();
    await page.goto(server.url + "/local");
    await expect(page.getByRole("heading", { name: "Something went wrong" }).textContent()).resolves.toBeTruthy();
    await expect(page.getByRole("button", { name: "Reload" }).isVisible()).resolves.toBe(true);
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
    await showsPage(page, "invite");
  });
});

describe("web build, signed in", () => {
  it("follows a safe redirect after sign-in and refuses one that leaves the site", async () => {
    await signIn();
    const { page, errors } = await open("/login?redirect=%2Fvault%2Fv1%2FNote");
    await page.waitForURL((u) => u.pathname === "/vault/v1/Note");
    await showsPage(page, "vault");
    for (const bad of ["//evil.example/x", "/\\evil.example", "https://evil.example"]) {
      await page.goto(server.url + "/login?redirect=" + encodeURIComponent(bad));
      await page.waitForURL((u) => u.pathname === "/" && u.origin === server.url);
      await showsPage(page, "home");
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
    await showsPage(admin, "admin");
  });

  it("shares one sign-in between two pages, refreshing one at a time", async () => {
    await signIn();
    api.maxConcurrentRefreshes = 0;
    const before = api.log.filter((l) => l.endsWith("/v1/auth/refresh")).length;
    const [a, b] = await Promise.all([open("/"), open("/")]);
    await showsPage(a.page, "home");
    await showsPage(b.page, "home");
    expect(api.log.filter((l) => l.endsWith("/v1/auth/refresh")).length - before).toBe(2);
    expect(api.maxConcurrentRefreshes).toBe(1);
    await a.page.screenshot({ path: join(SCREENSHOT_DIR, "web-home.png") });

    // Signing out in one page moves a guarded page of the other to the sign-in page.
    await b.page.evaluate(() => new BroadcastChannel("korvel-session").postMessage("signed-out"));
    await a.page.waitForURL((u) => u.pathname === "/login");
  });
});
