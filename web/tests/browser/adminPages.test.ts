// The staff console's account page with every staff action (its question, its success and its
// refusal) and the support inbox with one message, in the web build against the test server.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { screenshotPath } from "./accountPages";
import { SAM, answerQuestions, calls, openAs, refuseNext, staffRun } from "./staffConsole";

const run = staffRun();

async function accountPage(id: string) {
  const opened = await openAs(run, SAM, `/admin/users/${id}`);
  const questions = answerQuestions(opened.page);
  await opened.page.getByRole("heading", { level: 1 }).waitFor();
  return { ...opened, questions };
}

const actions = (page: Page) => page.getByRole("region", { name: "Account" });
const badges = (page: Page) => page.locator(".kv-page-header .kv-admin-badges").textContent();

describe("staff account page", () => {
  it("shows who the account is, its vaults, workspaces, devices and activity", async () => {
    const { page, errors } = await accountPage("u-ada");
    await expect.poll(() => page.title()).toBe("ada@example.com · Admin");
    await page.getByRole("heading", { level: 1, name: "ada@example.com", exact: true }).waitFor();
    await page.getByText(/^Ada Lovelace · joined [A-Z][a-z]{2} \d{1,2}, \d{4}$/).waitFor();
    await expect.poll(() => badges(page)).toBe("active2FA");
    await expect.poll(() => actions(page).getByRole("button").allTextContents()).toEqual(["Disable account", "Sign out everywhere", "Turn off 2FA"]);
    await expect.poll(() => page.locator(".kv-row").allTextContents()).toEqual(["Storage5.1 MB", expect.stringMatching(/^Last seen[A-Z][a-z]{2} \d/)]);

    const vaults = page.getByRole("table", { name: "Vaults" });
    await expect.poll(() => vaults.getByRole("row").nth(1).textContent()).toMatch(/^Research notes125\.1 MB41/);
    const workspaces = page.getByRole("table", { name: "Workspaces" });
    await expect.poll(() => workspaces.getByRole("row").nth(1).textContent()).toMatch(/^Acme Corpowner[A-Z]/);
    const devices = page.getByRole("table", { name: "Devices" });
    await expect.poll(() => devices.getByRole("row").allTextContents()).toEqual([
      "NameLast seenIP",
      expect.stringMatching(/^Ada's laptopmacOS · 1\.4\.2.*203\.0\.113\.71 live sessions$/),
      expect.stringMatching(/^iOSiOS · —.*—signed out$/),
    ]);
    await expect.poll(() => devices.getByRole("row").nth(2).getAttribute("class")).toBe("kv-admin-dim");

    const activity = page.getByRole("table", { name: "Activity" });
    await activity.getByRole("row").nth(3).waitFor();
    await expect.poll(() => activity.getByRole("row").allTextContents()).toEqual([
      "WhenWhoActionDetails",
      expect.stringMatching(/sam@korvel\.testadmin\.user\.unlockuser_id: u-ada · email: ada@example\.com · ip: 198\.51\.100\.4$/),
      expect.stringMatching(/ada@example\.comvault\.createvault: Research notes · n: 2$/),
      expect.stringMatching(/ada@example\.comauth\.loginmethod: password · ip: 203\.0\.113\.7$/),
    ]);
    await page.getByLabel("Actions starting with").selectOption("auth.");
    await expect.poll(() => activity.getByRole("row").count()).toBe(2);
    expect(calls(run, "GET", "/v1/admin/users/u-ada/activity").map((c) => c.query)).toEqual([{ limit: "50" }, { limit: "50", action: "auth." }]);
    await page.setViewportSize({ width: 1280, height: 1500 });
    await page.screenshot({ path: screenshotPath("admin-account") });
    expect(errors).toEqual([]);
  });

  it("disables after asking and enables without asking, each with the server's answer", async () => {
    const { page, questions } = await accountPage("u-bob");
    questions.answer = false;
    await actions(page).getByRole("button", { name: "Disable account" }).click();
    await expect.poll(() => questions.asked).toEqual([
      "Disable bob@example.com? They are signed out everywhere and cannot sign in until enabled again.",
    ]);
    expect(calls(run, "PATCH", "/v1/admin/users/u-bob")).toEqual([]);

    questions.answer = true;
    await actions(page).getByRole("button", { name: "Disable account" }).click();
    await actions(page).getByRole("status").filter({ hasText: "Done." }).waitFor();
    await expect.poll(() => badges(page)).toBe("disabled2FA");
    await expect.poll(() => page.getByRole("table", { name: "Devices" }).getByRole("row").nth(1).textContent()).toMatch(/signed out$/);
    await page.screenshot({ path: screenshotPath("admin-account-disabled") });

    await actions(page).getByRole("button", { name: "Enable account" }).click();
    await expect.poll(() => badges(page)).toBe("active2FA");
    expect(questions.asked).toHaveLength(2);
    expect(calls(run, "PATCH", "/v1/admin/users/u-bob").map((c) => c.body)).toEqual([{ status: "disabled" }, { status: "active" }]);
  });

  it.each([
    ["Confirm email", "u-cy", undefined, { email_verified: true }, "activeunconfirmed emaillocked", "activelocked"],
    ["Unlock sign-in", "u-cy", undefined, { unlock: true }, "activeunconfirmed emaillocked", "activeunconfirmed email"],
    ["Turn off 2FA", "u-ada", "Turn off two-factor authentication for ada@example.com? Do this only after confirming who is asking.",
      { reset_two_factor: true }, "active2FA", "active"],
  ])("%s: asks only when it must, sends one change, and shows a refusal without changing the page", async (label, id, question, body, before, after) => {
    const { page, questions } = await accountPage(id);
    await expect.poll(() => badges(page)).toBe(before);

    refuseNext(run, "PATCH", `/v1/admin/users/${id}`, 409, "conflict", "Someone else changed this account.");
    await actions(page).getByRole("button", { name: label }).click();
    await actions(page).getByRole("alert").filter({ hasText: "Someone else changed this account." }).waitFor();
    await expect.poll(() => badges(page)).toBe(before);

    await actions(page).getByRole("button", { name: label }).click();
    await actions(page).getByRole("status").filter({ hasText: "Done." }).waitFor();
    await expect.poll(() => badges(page)).toBe(after);
    await expect.poll(() => actions(page).getByRole("alert").count()).toBe(0);
    await expect.poll(() => actions(page).getByRole("button", { name: label }).count()).toBe(0);
    expect(questions.asked).toEqual(question ? [question, question] : []);
    expect(calls(run, "PATCH", `/v1/admin/users/${id}`).map((c) => c.body)).toEqual([body, body]);
  });

  it("signs an account out everywhere after asking, and says when the server refuses", async () => {
    const { page, questions } = await accountPage("u-ada");
    refuseNext(run, "POST", "/v1/admin/users/u-ada/sign-out", 503, "paused", "Sign-out is paused for maintenance.");
    await actions(page).getByRole("button", { name: "Sign out everywhere" }).click();
    await actions(page).getByRole("alert").filter({ hasText: "Sign-out is paused for maintenance." }).waitFor();
    await expect.poll(() => page.getByRole("table", { name: "Devices" }).getByRole("row").nth(1).textContent()).toMatch(/1 live sessions$/);

    await actions(page).getByRole("button", { name: "Sign out everywhere" }).click();
    await actions(page).getByRole("status").filter({ hasText: "Done." }).waitFor();
    await expect.poll(() => page.getByRole("table", { name: "Devices" }).getByRole("row").nth(1).textContent()).toMatch(/signed out$/);
    expect(questions.asked).toEqual(["Sign ada@example.com out of every device, API token, and app?", "Sign ada@example.com out of every device, API token, and app?"]);
    expect(calls(run, "POST", "/v1/admin/users/u-ada/sign-out")).toHaveLength(2);
  });

  it("offers no actions for a deleted account", async () => {
    const { page } = await accountPage("u-eve");
    await expect.poll(() => badges(page)).toBe("deleted");
    await page.getByRole("table", { name: "Devices" }).getByText("Never signed in.").waitFor();
    await page.getByRole("table", { name: "Workspaces" }).getByText("Not in any workspace.").waitFor();
    await expect.poll(() => actions(page).count()).toBe(0);
    await expect.poll(() => page.getByRole("main").getByRole("button").count()).toBe(0);
  });

  it("shows an unknown account's error above an empty page, with the way back", async () => {
    const { page } = await openAs(run, SAM, "/admin/users/nobody");
    await page.getByRole("alert").filter({ hasText: "No such account." }).waitFor();
    await expect.poll(() => page.getByRole("heading", { level: 1 }).count()).toBe(0);
    await page.getByRole("main").getByRole("link", { name: "Admin" }).click();
    await page.waitForURL((u) => u.pathname === "/admin/users");
  });
});

describe("support inbox", () => {
  it("lists open messages by their first line and shows every message with its status", async () => {
    const { page, errors } = await openAs(run, SAM, "/admin/support");
    await page.getByRole("heading", { name: "Support" }).waitFor();
    const table = page.getByRole("table", { name: "Support" });
    await table.getByRole("link").first().waitFor();
    await expect.poll(() => table.getByRole("link").allTextContents()).toEqual(["Sync stops after an hour", `${"é".repeat(89)}…`]);
    await expect.poll(() => table.getByRole("row").nth(1).textContent()).toMatch(/BugLin Parklin\+korvel@example\.comSync stops/);
    await expect.poll(() => table.getByRole("columnheader", { name: "Status" }).count()).toBe(0);
    await page.screenshot({ path: screenshotPath("admin-support") });

    await page.getByLabel("Show").selectOption({ label: "All" });
    await expect.poll(() => table.getByRole("row").count()).toBe(4);
    await expect.poll(() => table.getByRole("row").allTextContents()).toEqual([
      "WhenTopicFromMessageStatus",
      expect.stringMatching(/Sync stops after an hourOpen$/),
      expect.stringMatching(/…Open$/),
      expect.stringMatching(/QuestionMaxmax@example\.comThanks, all sorted\.Closed$/),
    ]);
    expect(calls(run, "GET", "/v1/admin/support-messages").map((c) => c.query.status)).toEqual(["open", "all"]);
    expect(errors).toEqual([]);
  });

  it("reads a message, offers an e-mail answer, and closes and reopens it", async () => {
    const { page } = await openAs(run, SAM, "/admin/support");
    await page.getByRole("link", { name: "Sync stops after an hour" }).click();
    await page.waitForURL((u) => u.pathname === "/admin/support/s-bug");
    await page.getByRole("heading", { name: "Lin Park" }).waitFor();
    await expect.poll(() => page.title()).toBe("Support message · Admin");
    await page.getByText(/^lin\+korvel@example\.com · Received /).waitFor();
    await expect.poll(() => badges(page)).toBe("BugOpen");
    await expect.poll(() => page.getByRole("link", { name: "Reply by email" }).getAttribute("href")).toBe(
      "mailto:lin%2Bkorvel@example.com?subject=Re%3A%20your%20Korvel%20support%20message",
    );
    const text = page.getByRole("region", { name: "Message" }).locator(".kv-admin-message");
    await expect.poll(() => text.innerText()).toBe("\n\n   \nSync stops after an hour\nSecond line here.");
    const pageLink = page.getByRole("link", { name: "https://korvel.test/pricing?plan=pro" });
    await expect.poll(() => pageLink.getAttribute("target")).toBe("_blank");
    await expect.poll(() => pageLink.getAttribute("rel")).toBe("noopener noreferrer nofollow");
    await page.getByText("Mozilla/5.0 (X11; Linux x86_64) · 192.0.2.44").waitFor();
    await page.screenshot({ path: screenshotPath("admin-support-message") });

    refuseNext(run, "PATCH", "/v1/admin/support-messages/s-bug", 500, "oops", "The inbox is read-only right now.");
    await page.getByRole("button", { name: "Close" }).click();
    await page.getByRole("alert").filter({ hasText: "The inbox is read-only right now." }).waitFor();
    await expect.poll(() => badges(page)).toBe("BugOpen");

    await page.getByRole("button", { name: "Close" }).click();
    await page.getByRole("button", { name: "Reopen" }).waitFor();
    await expect.poll(() => badges(page)).toBe("BugClosed");
    await page.getByText(/ · Closed .* by sam@korvel\.test$/).waitFor();
    await expect.poll(() => page.getByRole("alert").count()).toBe(0);
    expect(calls(run, "PATCH", "/v1/admin/support-messages/s-bug").map((c) => c.body)).toEqual([{ status: "closed" }, { status: "closed" }]);

    await page.getByRole("main").getByRole("link", { name: "Admin" }).click();
    await page.waitForURL((u) => u.pathname === "/admin/support");
    const table = page.getByRole("table", { name: "Support" });
    await expect.poll(() => table.getByRole("link").allTextContents()).toEqual([`${"é".repeat(89)}…`]);

    await page.goBack();
    await page.getByRole("button", { name: "Reopen" }).click();
    await page.getByRole("button", { name: "Close" }).waitFor();
    await expect.poll(() => page.getByText(/ · Closed /).count()).toBe(0);
  });

  it("shows a page address that is no web address as plain text", async () => {
    const { page } = await openAs(run, SAM, "/admin/support/s-long");
    await page.getByRole("heading", { name: "Kim" }).waitFor();
    await page.getByText("ftp://files.example/invoice").waitFor();
    await expect.poll(() => page.getByRole("link", { name: /ftp:/ }).count()).toBe(0);
    await page.getByText("curl/8", { exact: true }).waitFor();
  });
});
