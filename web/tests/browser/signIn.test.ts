// The sign-in page and the second factor in the web build, against the test server.
import { describe, expect, it } from "vitest";
import { ADA, BOB, openPage, pathOf, requests, screenshotPath, signIn, accountRun } from "./accountPages";


const run = accountRun();

describe("sign-in page", () => {
  it("signs in with a trimmed e-mail and the password as typed, and lands where it was asked to", async () => {
    const { page, errors } = await openPage(run.context, run.stack.web.url + "/w/w1");
    await page.waitForURL((u) => u.pathname === "/login");
    await page.getByRole("heading", { name: "Sign in to Korvel" }).waitFor();
    await expect.poll(() => page.title()).toBe("Sign in to Korvel · Korvel");
    await page.screenshot({ path: screenshotPath("signin-web") });

    await page.getByLabel("Email").fill(`  ${ADA.email} `);
    await page.getByLabel("Password").fill(` ${ADA.password}`);
    await page.getByRole("button", { name: "Sign in" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("The email or password is incorrect.");
    await page.getByLabel("Password").fill(ADA.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.waitForURL((u) => u.pathname === "/w/w1");
    const bodies = requests(run.stack, "POST", "/v1/auth/login").map((r) => JSON.parse(r.body));
    expect(bodies.map((b) => [b.email, b.password])).toEqual([[ADA.email, ` ${ADA.password}`], [ADA.email, ADA.password]]);
    expect(errors).toEqual([]);
  });

  it("lands on / when the redirect would leave the site", async () => {
    const { page } = await openPage(run.context, run.stack.web.url + "/login?redirect=" + encodeURIComponent("//evil.example/x"));
    await page.getByLabel("Email").fill(ADA.email);
    await page.getByLabel("Password").fill(ADA.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.waitForURL((u) => u.pathname === "/" && u.origin === run.stack.web.url);
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
  });

  it.each([
    ["sso_required", "someone@acme.test", "Sign in with SSO", "/sso?email=someone%40acme.test"],
    ["email_not_verified", "new@example.com", "Send a new confirmation email", "/check-email?email=new%40example.com"],
  ])("offers the way on after %s, carrying the typed e-mail", async (_code, email, link, href) => {
    const { page } = await openPage(run.context, run.stack.web.url + "/login");
    await page.getByLabel("Email").fill(` ${email}`);
    await page.getByLabel("Password").fill("not yet confirmed");
    await page.getByRole("button", { name: "Sign in" }).click();
    const alert = page.getByRole("alert");
    await expect.poll(() => alert.getByRole("link", { name: link }).getAttribute("href")).toBe(href);
    await page.screenshot({ path: screenshotPath(`signin-web-${_code}`) });
  });

  it("shows the rate limit and a failed connection as their texts, keeping what was typed", async () => {
    run.stack.api.server.faults.push({ method: "POST", path: "/v1/auth/login", status: 429, body: { type: "about:blank", title: "Too Many Requests", status: 429 } });
    const { page } = await openPage(run.context, run.stack.web.url + "/login");
    await page.getByLabel("Email").fill(ADA.email);
    await page.getByLabel("Password").fill(ADA.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Too many attempts. Wait a minute and try again.");
    run.stack.api.server.faults.push({ method: "POST", path: "/v1/auth/login", action: "html", status: 200 });
    await page.getByRole("button", { name: "Sign in" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(
      "Korvel could not reach the server. Check your connection and try again.",
    );
    await expect.poll(() => page.getByLabel("Email").inputValue()).toBe(ADA.email);
    expect(pathOf(page)).toBe("/login");
  });
});

describe("second factor", () => {
  async function toSecondFactor() {
    const opened = await openPage(run.context, run.stack.web.url + "/login");
    await signIn(opened.page, run.stack, BOB);
    await opened.page.getByRole("heading", { name: "Two-step verification" }).waitFor();
    return opened;
  }

  it("a wrong code shivers and clears; six pasted digits sign in once", async () => {
    const { page, errors } = await toSecondFactor();
    const row = page.getByLabel("Authentication code").first();
    await expect.poll(() => row.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.screenshot({ path: screenshotPath("signin-web-mfa") });
    await row.pressSequentially("000000");
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("The code is incorrect.");
    await page.waitForFunction(() => (document.querySelector("input[autocomplete=one-time-code]") as HTMLInputElement).value === "");
    await row.evaluate((el) => {
      const input = el as HTMLInputElement;
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, "12 34 56");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await page.waitForURL((u) => u.pathname === "/");
    const tries = requests(run.stack, "POST", "/v1/auth/login/2fa").map((r) => JSON.parse(r.body).code);
    expect(tries).toEqual(["000000", "123456"]);
    expect(errors.filter((e) => !e.includes("401"))).toEqual([]);
  });

  it("takes a recovery code, trimmed", async () => {
    const { page } = await toSecondFactor();
    await page.getByRole("button", { name: "Use a recovery code instead" }).click();
    await page.getByLabel("Recovery code").fill("  rc-1111-2222 ");
    await page.screenshot({ path: screenshotPath("signin-web-recovery") });
    await page.getByRole("button", { name: "Verify" }).click();
    await page.waitForURL((u) => u.pathname === "/");
    expect(JSON.parse(requests(run.stack, "POST", "/v1/auth/login/2fa")[0]!.body)).toMatchObject({ recovery_code: "rc-1111-2222" });
  });

  it("offers no recovery codes when the account has none, and an expired attempt starts over with its message", async () => {
    (run.stack.api.server.state.users as { email: string; recovery_codes?: string[] }[]).find((u) => u.email === BOB.email)!.recovery_codes = [];
    const { page } = await toSecondFactor();
    await expect.poll(() => page.getByRole("button", { name: "Use a recovery code instead" }).count()).toBe(0);
    run.stack.api.server.areas.auth.mfa.clear();
    await page.getByLabel("Authentication code").first().pressSequentially("123456");
    await page.getByRole("heading", { name: "Sign in to Korvel" }).waitFor();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("The sign-in attempt expired. Start again.");
  });

  it("starts over without a message", async () => {
    const { page } = await toSecondFactor();
    await page.getByRole("button", { name: "Start over" }).click();
    await page.getByRole("heading", { name: "Sign in to Korvel" }).waitFor();
    await expect.poll(() => page.getByRole("alert").count()).toBe(0);
  });
});
