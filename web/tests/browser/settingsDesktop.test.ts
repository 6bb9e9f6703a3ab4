// The settings page in the desktop build, with the native side faked in the page and /v1 passed to
// the test server: the sections without an account, and the desktop notification switches that write
// the program's own settings through its command.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { accountRun, requests } from "./accountPages";
import { openDesktop, until, type Native, type OpenedDesktop } from "./desktopNative";
import { startStack } from "./harness";
import { pageHeading, scriptErrors, shoot } from "./settingsPages";

const ADA = { email: "ada@example.com", password: "correct horse battery", name: "Ada Lovelace" };
const state = () => structuredClone({ users: [ADA] });
const run = accountRun(state, () => startStack("desktop", state()));

async function refreshToken(): Promise<string> {
  const res = await fetch(run.stack.api.url + "/v1/auth/login", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: ADA.email, password: ADA.password, device: { platform: "web", name: "Korvel desktop" } }),
  });
  return ((await res.json()) as { refresh_token: string }).refresh_token;
}

async function open(hash: string, arrange: Partial<Native> = {}): Promise<OpenedDesktop> {
  const opened = await openDesktop(await run.context.newPage(), run.stack.web.url, hash, arrange);
  await opened.page.locator('[data-page="settings"]').waitFor({ timeout: 15_000 });
  return opened;
}

const menu = (page: Page) => page.getByRole("complementary", { name: "Sidebar" }).getByRole("navigation", { name: "Settings sections" });

describe("desktop settings without an account", () => {
  it("lists the sections that need no account, opens the program's own one by default and keeps the address", async () => {
    const { page, errors } = await open("#/settings");
    await expect.poll(() => pageHeading(page).textContent()).toBe("App");
    await expect.poll(() => menu(page).getByRole("heading").allTextContents()).toEqual(["Connections", "Preferences"]);
    await expect.poll(() => menu(page).getByRole("link").allTextContents()).toEqual(["AI tools", "App", "Appearance", "Hotkeys"]);
    await page.getByRole("switch", { name: "Show Korvel in the menu bar" }).waitFor();
    await shoot(page, "settings-desktop-app");

    await page.evaluate(() => (location.hash = "#/settings/profile"));
    await page.waitForURL((u) => u.hash === "#/settings/profile");
    await expect.poll(() => pageHeading(page).textContent()).toBe("App");

    await menu(page).getByRole("link", { name: "AI tools" }).click();
    await page.getByRole("switch", { name: "Run the local MCP server" }).waitFor();
    await page.getByRole("heading", { name: "Local vaults" }).waitFor();
    // The synced vaults need an account.
    await expect.poll(() => page.getByRole("heading", { name: "Synced vaults" }).count()).toBe(0);
    await shoot(page, "settings-desktop-ai");
    expect(scriptErrors(errors)).toEqual([]);
  });
});

describe("desktop notification settings", () => {
  it("writes the program's notification flags through its command, asking the system before turning one on", async () => {
    const { page, native, errors } = await open("#/settings/notifications", { secret: await refreshToken() });
    await expect.poll(() => menu(page).getByRole("link").count()).toBe(12);
    await page.getByText("Choose which notifications also reach you by email and as notifications on this computer.", { exact: false }).waitFor();
    const desktopMentions = page.getByRole("switch", { name: "Desktop notifications for Mentions" });
    await desktopMentions.waitFor();
    await page.getByRole("group", { name: "Notifications" }).getByText("Desktop", { exact: true }).waitFor();
    await shoot(page, "settings-desktop-notifications");

    // Off: the whole record is saved with that one flag changed, and nothing is asked.
    await desktopMentions.click();
    await until(() => native.settings.notifications.mention === false, "the saved desktop flag");
    expect(native.settings.notifications).toEqual({ comment: true, share: true, mention: false, resolved: true });
    expect(native.settings.mcp.port).toBe(7373);
    // The switch shows what the program saved, once it has answered.
    await expect.poll(() => desktopMentions.getAttribute("aria-checked"), { timeout: 10_000 }).toBe("false");
    const asked = () => native.calls.filter((c) => c.command === "plugin:notification|request_permission").length;
    expect(asked()).toBe(0);
    // The e-mail switch of the same kind is the account's and untouched.
    await expect.poll(() => page.getByRole("switch", { name: "Email for Mentions" }).getAttribute("aria-checked")).toBe("true");
    expect(requests(run.stack, "PUT", "/v1/me/notification-settings")).toHaveLength(0);

    // On, while the system has not allowed notifications: it is asked first, and a "no" still saves.
    native.notificationsAllowed = false;
    native.permissionAnswer = "denied";
    await desktopMentions.click();
    await until(() => native.settings.notifications.mention === true, "the saved desktop flag");
    expect(asked()).toBe(1);
    const order = native.calls.map((c) => c.command).filter((c) => c === "plugin:notification|request_permission" || c === "app_settings_set");
    expect(order.slice(-2)).toEqual(["plugin:notification|request_permission", "app_settings_set"]);

    // A refusal of the program shows, and the switch keeps the saved state.
    native.refuse.app_settings_set = "Permission denied (os error 13)";
    await page.getByRole("switch", { name: "Desktop notifications for Sharing" }).click();
    await page.getByRole("alert").getByText("Permission denied (os error 13)").waitFor();
    await expect.poll(() => page.getByRole("switch", { name: "Desktop notifications for Sharing" }).getAttribute("aria-checked")).toBe("true");
    expect(native.settings.notifications.share).toBe(true);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("shows the synced vaults in AI tools once signed in", async () => {
    const { page } = await open("#/settings/ai", { secret: await refreshToken() });
    await page.getByRole("heading", { name: "Synced vaults" }).waitFor();
    await page.getByRole("switch", { name: "Run the local MCP server" }).waitFor();
  });
});
