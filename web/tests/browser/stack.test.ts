import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser, startStack, watchErrors, type Stack } from "./harness";

let browser: Browser;
let stack: Stack;

beforeAll(async () => {
  browser = await launchBrowser();
  stack = await startStack("web", { users: [{ email: "ada@example.com", password: "correct horse", name: "Ada" }] });
});

afterAll(async () => {
  await browser?.close();
  await stack?.close();
});

describe("web build against the test server", () => {
  it("starts signed in from the server's refresh cookie", async () => {
    const context = await browser.newContext({ serviceWorkers: "block" });
    const page = await context.newPage();
    const errors = watchErrors(page);
    await page.goto(stack.web.url + "/no/such/place");
    // Sign in the way the web build does: the answer's cookie holds the refresh token.
    const status = await page.evaluate(async () => {
      const res = await fetch("/v1/auth/login", {
        method: "POST",
        credentials: "include",
        headers: { "Content-Type": "application/json", "X-Korvel-Client": "web" },
        body: JSON.stringify({ email: "ada@example.com", password: "correct horse", device: { platform: "web" } }),
      });
      return res.status;
    });
    expect(status).toBe(200);
    await page.goto(stack.web.url + "/");
    await page.getByRole("heading", { name: "Your vaults" }).waitFor({ timeout: 10_000 });
    const refreshes = stack.api.server.log.filter((r) => r.path === "/v1/auth/refresh");
    expect(refreshes.length).toBeGreaterThan(0);
    expect(refreshes.every((r) => r.headers["x-korvel-client"] === "web")).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });
});
