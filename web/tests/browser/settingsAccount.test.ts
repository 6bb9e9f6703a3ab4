// The settings page in the web build against the test server: the menu and tabs, the profile, your
// data, security and devices, with their refusals and step-up confirmations.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { accountRun, pathOf, requests, screenshotPath } from "./accountPages";
import { confirmStepUp, openSettings, pageHeading, scriptErrors, shoot } from "./settingsPages";

const ADA = { email: "ada@example.com", password: "correct horse battery", name: "Ada Lovelace" };
const GUEST = { email: "gus@example.com", password: "guest password 1", name: "" };
const OWNER = { email: "olga@example.com", password: "owner password 1", name: "Olga" };

function state(): Record<string, unknown> {
  return structuredClone({
    users: [ADA, GUEST, OWNER],
    workspaces: [
      { id: "w1", name: "Own Co", members: [{ email: OWNER.email, role: "owner" }] },
      { id: "w2", name: "Acme", members: [{ email: ADA.email, role: "member" }, { email: OWNER.email, role: "member" }, { email: GUEST.email, role: "guest" }] },
    ],
    devices: [
      { email: ADA.email, name: "Work laptop", platform: "macos", app_version: "1.4.0", last_seen_at: "2024-04-01T09:00:00Z" },
      { email: ADA.email, name: "", platform: "ios", last_seen_at: "2024-03-30T18:45:00Z" },
    ],
  });
}

const run = accountRun(state);

const settings = (who: { email: string; password: string }, section: string) => openSettings(run, who, section);
const heading = pageHeading;
const sectionsMenu = (page: Page) => page.getByRole("complementary", { name: "Sidebar" }).getByRole("navigation", { name: "Settings sections" });

describe("settings frame", () => {
  it("lists eleven sections by group on the web, shows the open one and keeps an unknown address", async () => {
    const { page, errors } = await settings(ADA, "nonsense");
    await expect.poll(() => heading(page).textContent()).toBe("Profile");
    expect(pathOf(page)).toBe("/settings/nonsense");
    expect(await page.title()).toBe("Settings · Korvel");
    const menu = sectionsMenu(page);
    // The account's groups and sections come first (the workspaces follow them).
    await expect.poll(() => menu.getByRole("heading").allTextContents().then((h) => h.slice(0, 3))).toEqual(["Account", "Connections", "Preferences"]);
    await expect.poll(() => menu.getByRole("link").allTextContents().then((links) => links.slice(0, 11))).toEqual([
      "Profile", "Security", "Devices", "Notifications", "Connected apps", "Google Drive", "Integrations", "AI tools",
      "Appearance", "Hotkeys", "Your data",
    ]);

    await menu.getByRole("link", { name: "Integrations" }).click();
    await page.waitForURL((u) => u.pathname === "/settings/integrations");
    await expect.poll(() => menu.getByRole("link", { name: "Integrations" }).getAttribute("aria-current")).toBe("page");
    // Its description shows once, under the page heading, and no second heading repeats the title.
    await page.getByText("Create, find, and organize notes and folders from your chat apps and automation tools.", { exact: false }).waitFor();
    await expect.poll(() => page.getByRole("heading", { name: "Integrations" }).count()).toBe(1);
    await shoot(page, "settings-integrations");

    // In a short window the menu scrolls by itself and fades at the edge with more to see.
    await page.setViewportSize({ width: 1280, height: 420 });
    await expect.poll(() => menu.evaluate((nav) => nav.hasAttribute("data-fade-bottom")), { timeout: 10_000 }).toBe(true);
    await page.screenshot({ path: screenshotPath("settings-menu-short") });
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("offers the sections as tabs on a narrow screen, the open one marked", async () => {
    await run.context.close();
    run.context = await run.browser.newContext({ viewport: { width: 420, height: 800 }, serviceWorkers: "block" });
    const { page } = await settings(ADA, "hotkeys");
    const tabs = page.getByRole("navigation", { name: "Settings sections" });
    await expect(tabs.getByRole("link")).toBeDefined();
    await expect.poll(() => tabs.getByRole("link").count()).toBe(11);
    const current = tabs.getByRole("link", { name: "Hotkeys" });
    await expect.poll(() => current.getAttribute("aria-current")).toBe("page");
    // Scrolled into view within the row.
    const inView = await current.evaluate((el) => {
      const row = el.parentElement!.getBoundingClientRect();
      const tab = el.getBoundingClientRect();
      return tab.left >= row.left - 1 && tab.right <= row.right + 1;
    });
    expect(inView).toBe(true);
    await shoot(page, "settings-narrow");
    await tabs.getByRole("link", { name: "Devices" }).click();
    await page.waitForURL((u) => u.pathname === "/settings/devices");
    await expect.poll(() => heading(page).textContent()).toBe("Devices");
  });
});

describe("profile", () => {
  it("saves the name, uploads, replaces and removes the photo, and says why an upload failed", async () => {
    const { page, errors } = await settings(ADA, "profile");
    await page.getByText("How you appear to people you share notes with.").waitFor();
    const name = page.getByRole("textbox", { name: "Name" });
    await expect.poll(() => name.inputValue()).toBe("Ada Lovelace");
    const save = page.getByRole("button", { name: "Save" });
    await expect.poll(() => save.isDisabled()).toBe(true);
    await page.getByText("ada@example.com", { exact: true }).first().waitFor();
    await shoot(page, "settings-profile");

    // An unchanged name, typed and erased again, still counts as an edit.
    await name.press("End");
    await name.press("x");
    await name.press("Backspace");
    await expect.poll(() => save.isDisabled()).toBe(false);
    await save.click();
    await page.getByRole("status").getByText("Saved.").waitFor();
    expect(JSON.parse(requests(run.stack, "PATCH", "/v1/me")[0]!.body)).toEqual({ name: "Ada Lovelace" });

    await name.fill("  Ada King  ");
    await page.getByRole("status").getByText("Saved.").waitFor({ state: "detached" });
    await save.click();
    await page.getByRole("status").getByText("Saved.").waitFor();
    await expect.poll(() => name.inputValue()).toBe("Ada King");
    await expect.poll(() => save.isDisabled()).toBe(true);
    // The account menu follows.
    await page.getByRole("button", { name: "Account menu for ada@example.com" }).getByText("Ada King").waitFor();

    // A photo: cropped and sent as JPEG; the same file can be chosen again after a removal.
    const png = await page.evaluate(async () => {
      const canvas = document.createElement("canvas");
      canvas.width = 300;
      canvas.height = 200;
      const ctx = canvas.getContext("2d")!;
      ctx.fillStyle = "#3b82f6";
      ctx.fillRect(0, 0, 300, 200);
      const blob = await new Promise<Blob>((done) => canvas.toBlob((b) => done(b!), "image/png"));
      return Array.from(new Uint8Array(await blob.arrayBuffer()));
    });
    const photo = { name: "me.png", mimeType: "image/png", buffer: Buffer.from(png) };
    await page.getByRole("button", { name: "Upload photo" }).waitFor();
    await page.getByLabel("Choose a photo").setInputFiles(photo);
    await page.getByRole("button", { name: "Change" }).waitFor();
    const uploaded = requests(run.stack, "PUT", "/v1/me/avatar");
    expect(uploaded).toHaveLength(1);
    await page.getByRole("main").getByRole("img", { name: "Ada King" }).waitFor();
    await page.getByRole("button", { name: "Remove" }).click();
    await page.getByRole("button", { name: "Upload photo" }).waitFor();
    await page.getByLabel("Choose a photo").setInputFiles(photo);
    await page.getByRole("button", { name: "Change" }).waitFor();
    expect(requests(run.stack, "PUT", "/v1/me/avatar")).toHaveLength(2);
    await shoot(page, "settings-profile-photo");

    // A file that is no image cannot be read: the general failure text, in place of the hint.
    await page.getByLabel("Choose a photo").setInputFiles({ name: "notes.png", mimeType: "image/png", buffer: Buffer.from("not an image") });
    await page.getByRole("alert").getByText("Something went wrong. Please try again.").waitFor();
    await expect.poll(() => page.getByText("Shown next to your name. Cropped to a square.").count()).toBe(0);
    expect(requests(run.stack, "PUT", "/v1/me/avatar")).toHaveLength(2);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("shows a refused name in red and keeps what was typed", async () => {
    const { page } = await settings(ADA, "profile");
    run.stack.api.server.faults.push({ method: "PATCH", path: "/v1/me", status: 422, contentType: "application/problem+json",
      body: { type: "about:blank", title: "Unprocessable Entity", status: 422, code: "validation_failed", detail: "That name is not allowed." } });
    await page.getByRole("textbox", { name: "Name" }).fill("Admin");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("alert").getByText("That name is not allowed.").waitFor();
    await expect.poll(() => page.getByRole("textbox", { name: "Name" }).inputValue()).toBe("Admin");
  });
});

describe("your data", () => {
  it("downloads everything under the server's file name, and says when the download failed", async () => {
    const { page, errors } = await settings(ADA, "data");
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Download all my data" }).click()]);
    expect(download.suggestedFilename()).toBe("korvel-export-2024-05-01.zip");
    run.stack.api.server.faults.push({ method: "GET", path: "/v1/me/export", status: 500, body: { oops: true } });
    await page.getByRole("button", { name: "Download all my data" }).click();
    await page.getByRole("alert").getByText("Something went wrong. Please try again.").waitFor();
    // Ada is a member of a company's workspace: its owner deletes the account, so there is no form.
    await page.getByText("Your account belongs to Acme. Its owner or an admin can delete it", { exact: false }).waitFor();
    await expect.poll(() => page.getByRole("form", { name: "Delete account" }).count()).toBe(0);
    await shoot(page, "settings-data-company");
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("a member of one workspace who owns another sees the company text, with the owner's wording", async () => {
    const { page } = await settings(OWNER, "data");
    await page.getByText("Workspaces you own alone are deleted too; transfer shared ones first.", { exact: false }).waitFor();
    await page.getByText("Your account belongs to Acme.", { exact: false }).waitFor();
  });

  it("deletes a guest's account after the typed phrase and a step-up, then signs out", async () => {
    const { page, errors } = await settings(GUEST, "data");
    await page.getByText("Deletes your account and your personal vaults for good, and signs you out everywhere. Backups are gone within 35 days.").waitFor();
    const form = page.getByRole("form", { name: "Delete account" });
    const field = form.getByRole("textbox", { name: "Type “delete my account” to confirm" });
    const submit = form.getByRole("button", { name: "Delete my account" });
    for (const [typed, enabled] of [["delete my account.", false], ["  DELETE My Account ", true], ["delete", false]] as const) {
      await field.fill(typed);
      await expect.poll(() => submit.isEnabled()).toBe(enabled);
    }
    await field.fill("delete my account");
    await shoot(page, "settings-data-delete");
    await submit.click();
    // The server asks for the password first; the refusal is not shown as an error.
    await page.getByLabel("Current password").fill("wrong password");
    await page.getByRole("button", { name: "Confirm" }).click();
    await page.getByRole("alert").getByText("The email or password is incorrect.").waitFor();
    await expect.poll(() => page.getByText("Confirm your password to continue.").count()).toBe(0);
    await page.screenshot({ path: screenshotPath("settings-step-up-refused") });
    await confirmStepUp(page, GUEST.password);
    await page.waitForURL((u) => u.pathname === "/login" && u.search === "");
    expect(run.stack.api.server.state.users.some((u: { email: string }) => u.email === GUEST.email)).toBe(false);
    expect(requests(run.stack, "DELETE", "/v1/me")).toHaveLength(2);
    expect(scriptErrors(errors)).toEqual([]);
  });
});

describe("security", () => {
  it("refuses weak and mismatched passwords in the page, then changes it after a step-up", async () => {
    const { page, errors } = await settings(ADA, "security");
    const password = page.getByLabel("New password", { exact: true });
    const repeat = page.getByLabel("Repeat the new password");
    const submit = page.getByRole("button", { name: "Change password" });
    const tooWeak = page.getByText("This password is too easy to guess.", { exact: false });

    await password.fill("abcdefghi");
    await repeat.fill("abcdefghi");
    await submit.click();
    await tooWeak.waitFor();
    // Typing takes the message away; the person's own name does not make a password strong.
    await password.fill("Lovelace Ada Lovelace");
    await expect.poll(() => tooWeak.count()).toBe(0);
    await submit.click();
    await tooWeak.waitFor();

    await password.fill("plum kettle orbit canyon");
    await repeat.fill("plum kettle orbit canyons");
    await submit.click();
    await page.getByText("The passwords do not match.").waitFor();
    expect(requests(run.stack, "POST", "/v1/me/password")).toHaveLength(0);
    await shoot(page, "settings-security");
    // The mismatch lasts until the next submit: a weak password then shows only its own message.
    await password.fill("abcdefghij");
    await submit.click();
    await tooWeak.waitFor();
    await expect.poll(() => page.getByText("The passwords do not match.").count()).toBe(0);

    await password.fill("plum kettle orbit canyon");
    await repeat.fill("plum kettle orbit canyon");
    await submit.click();
    await confirmStepUp(page, ADA.password);
    await page.getByRole("status").getByText("Password changed. Other devices were signed out.").waitFor();
    await expect.poll(() => password.inputValue()).toBe("");
    await expect.poll(() => repeat.inputValue()).toBe("");
    expect(run.stack.api.server.state.users[0].password).toBe("plum kettle orbit canyon");
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("sets up two-step verification from the QR code, keeps the set-up on a wrong code, shows the codes and turns it off", async () => {
    const { page, errors } = await settings(ADA, "security");
    await page.getByRole("button", { name: "Set up two-step verification" }).click();
    await confirmStepUp(page, ADA.password);
    await page.getByText("Scan this with your authenticator app, then enter the 6-digit code it shows.").waitFor();
    const qr = page.getByRole("img", { name: "QR code for your authenticator app" });
    await expect.poll(() => qr.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
    const key = await page.getByLabel("Setup key").inputValue();
    expect(key).toMatch(/^[A-Z2-7]{32}$/);
    await shoot(page, "settings-two-factor-setup");

    const code = page.getByRole("textbox", { name: "Code from the app" });
    await code.fill("000000");
    await page.getByRole("alert").getByText("The code is incorrect.").waitFor();
    // The row shakes and clears for a new try.
    await expect.poll(() => code.inputValue(), { timeout: 5_000 }).toBe("");
    await page.getByText("Scan this with your authenticator app", { exact: false }).waitFor();

    await code.fill("123456");
    const recovery = page.getByRole("list", { name: "Recovery codes" });
    await recovery.waitFor();
    await expect.poll(() => recovery.getByRole("listitem").count()).toBe(8);
    await page.getByText("Two-step verification is on.").waitFor();
    await shoot(page, "settings-two-factor-on");

    // New codes, then turning it off: the step-up now asks for a code too, and the action resumes by itself.
    await page.getByRole("button", { name: "New recovery codes" }).click();
    await expect.poll(() => requests(run.stack, "POST", "/v1/me/2fa/recovery-codes").length, { timeout: 10_000 }).toBe(1);
    run.stack.api.server.areas.auth.stepUps.clear();
    await page.getByRole("button", { name: "Turn off" }).click();
    await page.getByLabel("Current password").fill(ADA.password);
    await page.getByRole("textbox", { name: "Authentication code" }).fill("123456");
    await page.getByRole("button", { name: "Set up two-step verification" }).waitFor({ timeout: 10_000 });
    expect(requests(run.stack, "DELETE", "/v1/me/2fa")).toHaveLength(2);
    expect(run.stack.api.server.state.users[0].mfa_code).toBeUndefined();
    expect(scriptErrors(errors)).toEqual([]);
  });
});

describe("devices", () => {
  it("lists the devices, signs out one and all others, and signing out this one ends the session here", async () => {
    const { page, errors } = await settings(ADA, "devices");
    await page.getByText("Devices signed in to your account. Signing a device out ends its session within a minute.").waitFor();
    const list = page.getByRole("list", { name: "Devices" });
    await list.getByText("Work laptop").waitFor();
    await list.getByText(/^Mac · 1\.4\.0 · last used Apr 1, 2024, \d/).waitFor();
    // A device without a name is called by its platform.
    await list.getByText("iPhone or iPad", { exact: true }).waitFor();
    await list.getByText("This device").waitFor();
    await shoot(page, "settings-devices");

    await list.getByRole("button", { name: "Sign out Work laptop" }).click();
    await list.getByText("Work laptop").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Sign out all other devices" }).click();
    await list.getByText("iPhone or iPad", { exact: true }).waitFor({ state: "detached" });
    await expect.poll(() => page.getByRole("button", { name: "Sign out all other devices" }).count()).toBe(0);

    const own = list.getByRole("listitem").getByRole("button");
    await expect.poll(() => own.getAttribute("aria-label")).toBe("Sign out Chrome on Linux");
    await own.click();
    await page.waitForURL((u) => u.pathname === "/login");
    // The session here ended too: the home page asks to sign in again, even after a reload.
    await page.reload();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    await page.goto(run.stack.web.url + "/settings/profile");
    await page.waitForURL((u) => u.pathname === "/login");
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("shows a failed sign-out above the list", async () => {
    const { page } = await settings(ADA, "devices");
    run.stack.api.server.faults.push({ method: "POST", path: "/v1/me/devices/sign-out-others", status: 503, contentType: "application/problem+json",
      body: { type: "about:blank", title: "Unavailable", status: 503, detail: "Try again in a minute." } });
    await page.getByRole("button", { name: "Sign out all other devices" }).click();
    await page.getByRole("alert").getByText("Try again in a minute.").waitFor();
    await expect.poll(() => page.getByRole("list", { name: "Devices" }).getByRole("listitem").count()).toBe(3);
  });
});
