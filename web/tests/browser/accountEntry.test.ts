// Sign-up, check your e-mail, confirmation and password reset in the web build, against the test server.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { ADA, openPage, pathOf, requests, screenshotPath, signIn, accountRun } from "./accountPages";


const run = accountRun();

const outbox = (): { to: string; kind: string; token: string }[] => run.stack.api.server.areas.auth.outbox;
const bodiesOf = (path: string) => requests(run.stack, "POST", path).map((r) => JSON.parse(r.body));

describe("sign-up", () => {
  it("creates a personal account and goes to check-your-mail with the trimmed address", async () => {
    const { page, errors } = await openPage(run.context, run.stack.web.url + "/signup");
    await page.getByRole("heading", { name: "Create your Korvel account" }).waitFor();
    await page.getByLabel("Name").fill(" Eve Example ");
    await page.getByLabel("Email").fill(" eve@example.com ");
    await page.getByLabel("Password", { exact: true }).fill("tangerine orbit 93");
    await page.getByText("Strong").waitFor();
    await page.screenshot({ path: screenshotPath("signup-web") });
    await page.getByRole("button", { name: "Create account" }).click();
    await page.waitForURL((u) => u.pathname === "/check-email");
    expect(pathOf(page)).toBe("/check-email?email=eve%40example.com");
    expect(bodiesOf("/v1/auth/signup")).toEqual([{ email: "eve@example.com", password: "tangerine orbit 93", name: "Eve Example" }]);
    await page.getByText("We sent a confirmation link to eve@example.com.", { exact: false }).waitFor();
    await expect.poll(() => page.getByLabel("Email").count()).toBe(0);
    await page.getByRole("button", { name: "Send the link again" }).click();
    await page.getByRole("status").getByText("If that address has an unconfirmed account", { exact: false }).waitFor();
    await page.screenshot({ path: screenshotPath("check-email-web") });
    expect(outbox().filter((m) => m.to === "eve@example.com")).toHaveLength(2);
    expect(errors).toEqual([]);
  });

  it("opens a business sign-up with the company field and drops it when switched to personal", async () => {
    const { page } = await openPage(run.context, run.stack.web.url + "/signup?plan=business");
    await page.getByRole("heading", { name: "Create your business account" }).waitFor();
    const submit = page.getByRole("button", { name: "Create account" });
    await expect.poll(() => submit.isDisabled()).toBe(true);
    await page.getByLabel("Company name").fill("  ");
    await expect.poll(() => submit.isDisabled()).toBe(true);
    await page.getByLabel("Company name").fill("Acme Labs");
    await page.screenshot({ path: screenshotPath("signup-web-business") });
    await page.getByRole("radio", { name: "Personal" }).click();
    await expect.poll(() => page.getByLabel("Company name").count()).toBe(0);
    await page.getByLabel("Email").fill("fay@example.com");
    await page.getByLabel("Password", { exact: true }).fill("tangerine orbit 93");
    await submit.click();
    await page.waitForURL((u) => u.pathname === "/check-email");
    expect(bodiesOf("/v1/auth/signup")[0]).not.toHaveProperty("workspace_name");
  });

  it("refuses a password built from the person's e-mail name before sending anything", async () => {
    const { page } = await openPage(run.context, run.stack.web.url + "/signup");
    await page.getByLabel("Email").fill("marigold.quince@example.com");
    const password = page.getByLabel("Password", { exact: true });
    await password.fill("marigold!Qz7k");
    await page.getByRole("button", { name: "Create account" }).click();
    const weak = page.getByText("This password is too easy to guess.", { exact: false });
    await weak.waitFor();
    await expect.poll(() => password.getAttribute("aria-invalid")).toBe("true");
    expect(requests(run.stack, "POST", "/v1/auth/signup")).toHaveLength(0);
    await page.screenshot({ path: screenshotPath("signup-web-weak") });
    await password.press("End");
    await password.pressSequentially("x");
    await expect.poll(() => weak.count()).toBe(0);
  });

  it("shows the server's refusal at the top and at its field", async () => {
    const { page } = await openPage(run.context, run.stack.web.url + "/signup");
    await page.getByLabel("Email").fill(ADA.email);
    await page.getByLabel("Password", { exact: true }).fill("tangerine orbit 93");
    await page.getByRole("button", { name: "Create account" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("An account with this email already exists.");
    await expect.poll(() => page.getByLabel("Email").getAttribute("aria-invalid")).toBe("true");
    await page.screenshot({ path: screenshotPath("signup-web-taken") });
  });
});

describe("check your e-mail", () => {
  it("asks for the address when none was given", async () => {
    const { page } = await openPage(run.context, run.stack.web.url + "/check-email");
    await page.getByText("Enter your email and we will send a new confirmation link.").waitFor();
    await page.getByLabel("Email").fill(" new@example.com ");
    await page.getByRole("button", { name: "Send the link again" }).click();
    await page.getByRole("status").waitFor();
    expect(bodiesOf("/v1/auth/verify-email/resend")).toEqual([{ email: "new@example.com" }]);
  });
});

describe("e-mail confirmation", () => {
  async function mailedToken(email: string): Promise<string> {
    const page = await run.context.newPage();
    await page.goto(run.stack.web.url + `/check-email?email=${encodeURIComponent(email)}`);
    await page.getByRole("button", { name: "Send the link again" }).click();
    await page.getByRole("status").waitFor();
    await page.close();
    return outbox().filter((m) => m.to === email && m.kind === "verify").at(-1)!.token;
  }

  it("confirms once, takes the token out of the address, and a used link is refused", async () => {
    const token = await mailedToken("new@example.com");
    const { page, errors } = await openPage(run.context, run.stack.web.url + `/verify-email?token=${token}`);
    await page.getByRole("status").getByText("Your email is confirmed. You can sign in now.").waitFor();
    expect(pathOf(page)).toBe("/verify-email");
    // The token's entry was replaced, not followed by a new one (the tab's first entry is its blank page).
    expect(await page.evaluate(() => history.length)).toBe(2);
    expect(bodiesOf("/v1/auth/verify-email")).toEqual([{ token }]);
    await page.screenshot({ path: screenshotPath("verify-email-web") });
    // Focus and the network coming back do not send the used token again.
    await page.evaluate(() => {
      window.dispatchEvent(new Event("focus"));
      window.dispatchEvent(new Event("online"));
    });
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.waitForURL((u) => u.pathname === "/login");
    expect(requests(run.stack, "POST", "/v1/auth/verify-email")).toHaveLength(1);
    expect(errors).toEqual([]);

    const again = await openPage(run.context, run.stack.web.url + `/verify-email?token=${token}`);
    await expect.poll(() => again.page.getByRole("alert").textContent()).toBe("This link is invalid or has expired.");
    await expect.poll(() => again.page.getByRole("link", { name: "Send a new link" }).getAttribute("href")).toBe("/check-email");
  });

  it("on a reload of a used link shows the server's refusal, and a new visit without a token says it is incomplete", async () => {
    const token = await mailedToken("new@example.com");
    const { page, errors } = await openPage(run.context, run.stack.web.url + `/verify-email?token=${token}`);
    await page.getByRole("status").getByText("Your email is confirmed. You can sign in now.").waitFor();
    await page.waitForURL((u) => u.search === "");
    await page.reload();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("This link is invalid or has expired.");
    expect(bodiesOf("/v1/auth/verify-email")).toEqual([{ token }, { token }]);
    // Going to the same address again counts as a reload; a visit from elsewhere is new.
    await page.goto(run.stack.web.url + "/login");
    await page.goto(run.stack.web.url + "/verify-email");
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(
      "This link is incomplete. Open the link from the email again, or request a new one.",
    );
    expect(errors.filter((e) => !/400/.test(e))).toEqual([]);
  });

  it("says a link without its token is incomplete", async () => {
    const { page } = await openPage(run.context, run.stack.web.url + "/verify-email");
    await expect.poll(() => page.getByRole("alert").textContent()).toBe(
      "This link is incomplete. Open the link from the email again, or request a new one.",
    );
    await expect.poll(() => page.getByRole("link", { name: "Back to sign in" }).count()).toBe(1);
    expect(requests(run.stack, "POST", "/v1/auth/verify-email")).toHaveLength(0);
  });
});

describe("password reset", () => {
  async function requestLink(page: Page, email: string): Promise<string> {
    await page.goto(run.stack.web.url + "/reset-password");
    await page.getByLabel("Email").fill(` ${email} `);
    await page.getByRole("button", { name: "Send reset link" }).click();
    await page.getByRole("status").getByText(`If an account exists for ${email}, a reset link is on its way.`, { exact: false }).waitFor();
    return outbox().filter((m) => m.to === email && m.kind === "reset").at(-1)!.token;
  }

  it("sets a new password from the link, signs this device out and takes the token out of the address", async () => {
    const { page, errors } = await openPage(run.context, run.stack.web.url + "/login");
    await signIn(page, run.stack, ADA);
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
    const token = await requestLink(page, ADA.email);
    await page.screenshot({ path: screenshotPath("reset-web-sent") });

    await page.goto(run.stack.web.url + `/reset-password?token=${token}`);
    await page.getByRole("heading", { name: "Set a new password" }).waitFor();
    await page.waitForURL((u) => u.search === "");
    const fresh = page.getByLabel("New password", { exact: true });
    const repeat = page.getByLabel("Repeat the new password");
    // A weak password that also differs from its repeat shows only the weak-password message.
    await fresh.fill("password12");
    await repeat.fill("different1");
    await page.getByRole("button", { name: "Save password" }).click();
    await page.getByText("This password is too easy to guess.", { exact: false }).waitFor();
    await expect.poll(() => page.getByText("The passwords do not match.").count()).toBe(0);
    await fresh.fill("tangerine orbit 93");
    await repeat.fill("tangerine orbit 39");
    await page.getByRole("button", { name: "Save password" }).click();
    await page.getByText("The passwords do not match.").waitFor();
    await page.screenshot({ path: screenshotPath("reset-web-mismatch") });
    expect(requests(run.stack, "POST", "/v1/auth/password-reset/confirm")).toHaveLength(0);
    // The mismatch lasts until the next submit: a weak password then shows only its own message.
    await fresh.fill("password12");
    await page.getByRole("button", { name: "Save password" }).click();
    await page.getByText("This password is too easy to guess.", { exact: false }).waitFor();
    await expect.poll(() => page.getByText("The passwords do not match.").count()).toBe(0);
    await fresh.fill("tangerine orbit 93");
    await repeat.fill("tangerine orbit 93");
    await page.getByRole("button", { name: "Save password" }).click();
    await page.getByRole("status").getByText("Your password is changed and every device was signed out.", { exact: false }).waitFor();
    await page.screenshot({ path: screenshotPath("reset-web-done") });

    // This page's session is gone too: the home page asks for a sign-in.
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.waitForURL((u) => u.pathname === "/login");
    await page.goto(run.stack.web.url + "/");
    await page.waitForURL((u) => u.pathname === "/login");
    await signIn(page, run.stack, { email: ADA.email, password: "tangerine orbit 93" });
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
    expect(errors.filter((e) => !/40[13]/.test(e))).toEqual([]);
  });

  it("keeps the link's token over a reload, and a new visit without one asks for a link", async () => {
    const { page, errors } = await openPage(run.context, run.stack.web.url + "/reset-password");
    const token = await requestLink(page, ADA.email);
    await page.goto(run.stack.web.url + `/reset-password?token=${token}`);
    await page.getByRole("heading", { name: "Set a new password" }).waitFor();
    await page.waitForURL((u) => u.search === "");
    await page.reload();
    await page.getByRole("heading", { name: "Set a new password" }).waitFor();
    await page.getByLabel("New password", { exact: true }).fill("tangerine orbit 93");
    await page.getByLabel("Repeat the new password").fill("tangerine orbit 93");
    await page.getByRole("button", { name: "Save password" }).click();
    await page.getByRole("status").getByText("Your password is changed and every device was signed out.", { exact: false }).waitFor();
    expect(bodiesOf("/v1/auth/password-reset/confirm")).toEqual([{ token, password: "tangerine orbit 93" }]);
    await page.goto(run.stack.web.url + "/login");
    await page.goto(run.stack.web.url + "/reset-password");
    await page.getByRole("button", { name: "Send reset link" }).waitFor();
    expect(errors).toEqual([]);
  });

  it("refuses a used link and offers a new one", async () => {
    const { page } = await openPage(run.context, run.stack.web.url + "/reset-password");
    const token = await requestLink(page, ADA.email);
    run.stack.api.server.areas.auth.resetTokens.clear();
    await page.goto(run.stack.web.url + `/reset-password?token=${token}`);
    await page.getByLabel("New password", { exact: true }).fill("tangerine orbit 93");
    await page.getByLabel("Repeat the new password").fill("tangerine orbit 93");
    await page.getByRole("button", { name: "Save password" }).click();
    const alert = page.getByRole("alert");
    await expect.poll(() => alert.textContent()).toContain("This link is invalid or has expired.");
    await alert.getByRole("link", { name: "Send a new link" }).click();
    await page.getByRole("button", { name: "Send reset link" }).waitFor();
  });
});
