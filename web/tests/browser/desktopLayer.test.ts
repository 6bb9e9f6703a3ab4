// The desktop layer's pages in the desktop build, with the native side faked in the page and /v1
// passed to the test server: the local vaults page, the desktop settings panels (local MCP server,
// app settings), the about window, and menu items and korvel:// links arriving from the program.
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchBrowser, SCREENSHOT_DIR, startStack, watchErrors, type Stack } from "./harness";
import { emitToPage, openDesktop, until, vault, type Native, type OpenedDesktop } from "./desktopNative";

const ADA = { email: "ada@example.com", password: "correct horse battery", name: "Ada" };

let browser: Browser;
let stack: Stack;

beforeAll(async () => {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  browser = await launchBrowser();
  stack = await startStack("desktop", {
    users: [ADA],
    vaults: [{ name: "Work" }, { name: "Recipes" }],
    notifications: [
      { kind: "mention", actor_name: "Grace", path: "Plans/Q3.md", vault_name: "Work", created_at: "2025-03-01T10:00:00.250Z" },
      { kind: "reply", actor_name: "Linus", path: "Plans/Q3.md", vault_name: "Work", created_at: "2025-03-01T09:00:00Z" },
    ],
  });
});

afterAll(async () => {
  await browser?.close();
  await stack?.close();
});

async function signIn(): Promise<{ refresh: string; access: string; userId: string }> {
  const res = await fetch(stack.api.url + "/v1/auth/login", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: ADA.email, password: ADA.password, device: { platform: "web", name: "test" } }),
  });
  const body = (await res.json()) as { refresh_token: string; access_token: string; user: { id: string } };
  return { refresh: body.refresh_token, access: body.access_token, userId: body.user.id };
}

async function open(
  hash: string,
  arrange: Partial<Native> = {},
  before?: (page: Page) => Promise<unknown>,
  viewport = { width: 1100, height: 800 },
): Promise<OpenedDesktop> {
  const context = await browser.newContext({ viewport });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: stack.web.url });
  return openDesktop(await context.newPage(), stack.web.url, hash, arrange, before);
}

const hashOf = (page: Page) => decodeURIComponent(new URL(page.url()).hash);
const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOT_DIR, name), fullPage: true });

describe("local vaults page", () => {
  it("lists the folders, makes one, opens others, takes one off the list and says what went wrong", async () => {
    const notes = vault("Notes");
    const elsewhere = vault("Thesis", false);
    const { page, native, errors } = await open("#/local", { vaults: [notes, elsewhere] });
    await page.getByRole("heading", { name: "Vaults on this computer" }).waitFor();
    expect(await page.title()).toBe("Vaults on this computer · Korvel");
    const list = page.getByRole("list", { name: "Local vaults" });
    await expect.poll(() => list.getByRole("link").allTextContents()).toEqual(["Notes", "Thesis"]);
    await list.getByText(`${notes.path} · on this computer only`).waitFor();
    // Signed out: no sync buttons, an offer to sign in, and only the folder from elsewhere can go.
    await page.getByRole("link", { name: "Sign in to sync" }).waitFor();
    await expect.poll(() => page.getByRole("button", { name: /^Sync/ }).count()).toBe(0);
    await expect.poll(() => page.getByRole("button", { name: "Remove Notes from the list" }).count()).toBe(0);
    await page.getByText(`Each vault is a folder in ${"/home/ada/Documents/Korvel"}, with its own folders inside.`, { exact: false }).waitFor();
    await shot(page, "desktop-local-vaults.png");

    // An empty name cannot be submitted; a refused name shows the program's own words.
    const create = page.getByRole("button", { name: "Create vault" });
    const name = page.getByRole("textbox", { name: "New vault" });
    await name.fill("   ");
    await expect.poll(() => create.isDisabled()).toBe(true);
    native.refuse.local_vault_create = "There is already a vault named “Notes”.";
    await name.fill("Notes");
    await create.click();
    await page.getByRole("alert").getByText("There is already a vault named “Notes”.").waitFor();
    await expect.poll(() => name.inputValue()).toBe("Notes");
    await shot(page, "desktop-local-vaults-error.png");

    await name.fill("  Journal ");
    await create.click();
    await page.waitForURL((u) => /^#\/local\/[0-9a-f-]{36}\/?$/.test(u.hash));
    expect(native.calls.filter((c) => c.command === "local_vault_create").at(-1)!.args).toEqual({ name: "  Journal " });
    const journal = native.vaults.find((v) => v.name === "Journal")!;
    expect(hashOf(page)).toContain(journal.id);

    await page.goBack();
    await page.getByRole("heading", { name: "Vaults on this computer" }).waitFor();
    await page.getByRole("link", { name: "Journal" }).waitFor();
    await name.waitFor();
    await expect.poll(() => name.inputValue()).toBe("");

    // Removing keeps the folder: only the list forgets it.
    await page.getByRole("button", { name: "Remove Thesis from the list" }).click();
    await page.getByRole("link", { name: "Thesis" }).waitFor({ state: "detached" });
    expect(native.calls.some((c) => c.command === "local_vault_forget" && (c.args as { id: string }).id === elsewhere.id)).toBe(true);

    // A cancelled folder dialog leaves the page as it was; a chosen folder opens.
    await page.getByRole("button", { name: "Open a folder elsewhere…" }).click();
    await until(() => native.calls.some((c) => c.command === "local_vault_pick"), "the folder dialog");
    expect(hashOf(page)).toBe("#/local");
    native.refuse.local_vault_pick = "Choose a folder for your notes, not the whole disk or your home folder.";
    await page.getByRole("button", { name: "Open a folder elsewhere…" }).click();
    await page.getByRole("alert").getByText("Choose a folder for your notes, not the whole disk or your home folder.").waitFor();
    native.picked = vault("Archive", false);
    await page.getByRole("button", { name: "Open a folder elsewhere…" }).click();
    await page.waitForURL((u) => u.hash.includes(native.picked!.id));

    await page.goBack();
    await page.getByRole("button", { name: "Show in file manager" }).click();
    await until(() => native.calls.some((c) => c.command === "local_vaults_reveal"), "the file manager");
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("shows a list that cannot be read as an alert, not a blank page", async () => {
    const { page } = await open("#/local", { broken: { local_vaults_list: "poisoned lock: another task failed inside" } });
    await page.getByRole("alert").getByText("poisoned lock: another task failed inside").waitFor({ timeout: 15_000 });
    await page.getByRole("button", { name: "Create vault" }).waitFor();
    await page.context().close();
  });

  it("signed in, every folder joins the account and every account vault gets a folder; a folder's sync can be changed", async () => {
    const { refresh } = await signIn();
    const notes = vault("Notes");
    const lost = vault("Old", true, "9d1c7a6e-0000-4000-8000-000000000001");
    const { page, native, errors } = await open("#/local", { vaults: [notes, lost], secret: refresh });
    await page.getByRole("link", { name: "Synced vaults" }).waitFor();
    // The folder only on this computer gets an account vault of its name; the account's vaults get folders.
    await page.getByText(`${notes.path} · syncs with “Notes”`).waitFor({ timeout: 15_000 });
    const accountVaults = () => stack.api.server.state.vaults as { id: string; name: string }[];
    expect(accountVaults().filter((v) => v.name === "Notes")).toHaveLength(1);
    for (const name of ["Work", "Recipes"]) await page.getByRole("link", { name }).waitFor();
    expect(native.vaults.map((v) => v.name)).toEqual(["Notes", "Old", "Work", "Recipes"]);
    // A linked folder whose account vault is not in the list names it plainly.
    await page.getByText(`${lost.path} · syncs with “a server vault”`).waitFor();

    const oldRow = page.getByRole("listitem").filter({ has: page.getByRole("link", { name: "Old" }) });
    await oldRow.getByRole("button", { name: "Sync settings" }).click();
    const chooser = page.getByRole("combobox", { name: "Sync this folder with" });
    await expect.poll(() => chooser.locator("option").allTextContents()).toEqual([
      "a new server vault named “Old”", "a server vault", "Work", "Recipes", "Notes",
    ]);
    await shot(page, "desktop-local-vaults-sync.png");
    await chooser.selectOption({ label: "a new server vault named “Old”" });
    await page.getByText(`${lost.path} · syncs with “Old”`).waitFor();
    const made = accountVaults().find((v) => v.name === "Old")!;
    expect(native.vaults.find((v) => v.id === lost.id)!.remoteId).toBe(made.id);
    await expect.poll(() => chooser.count()).toBe(0);

    await oldRow.getByRole("button", { name: "Sync settings" }).click();
    await page.getByRole("combobox", { name: "Sync this folder with" }).selectOption({ label: "Recipes" });
    await page.getByText(`${lost.path} · syncs with “Recipes”`).waitFor();
    // The background sync of the folder linked to a vault the server does not know is refused (404).
    expect(errors.filter((e) => !e.includes("status of 404"))).toEqual([]);
    await page.context().close();
  });
});

describe("desktop settings", () => {
  it("runs the local MCP server from the AI tools section and shows its address, token and set-ups", async () => {
    const notes = vault("Notes");
    const { page, native, errors } = await open("#/settings/ai", { vaults: [notes] });
    const server = page.getByRole("switch", { name: "Run the local MCP server" });
    await server.waitFor({ timeout: 15_000 });
    await page.getByText("Off: AI tools cannot reach your vault folders through Korvel.").waitFor();
    // The hidden token shows its first nine characters and 24 dots.
    await page.getByText("kv_local_" + "•".repeat(24), { exact: true }).waitFor();

    await server.click();
    await page.getByText("Running at http://127.0.0.1:7373, on this computer only.").waitFor();
    expect(native.settings.mcp.enabled).toBe(true);
    await page.getByRole("button", { name: "Show" }).click();
    await page.getByText(native.token, { exact: true }).waitFor();
    await page.getByText("One connection for every shared vault: Notes. AI tools list them and pick one.").waitFor();
    await page.getByText(`claude mcp add --transport http korvel-local http://127.0.0.1:7373/mcp --header 'Authorization: Bearer ${native.token}'`).waitFor();
    await page.getByText("Settings → Developer → Edit Config (claude_desktop_config.json) · starts Korvel's server itself").waitFor();
    await shot(page, "desktop-settings-ai.png");
    // A screen reader hears what each copy button copies, not nine times "Copy".
    const copyNames = await page
      .getByRole("button", { name: /^Copy/ })
      .evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label") ?? b.textContent));
    expect(copyNames.sort()).toEqual([
      "Copy: Address · Notes",
      "Copy: Address · every vault, one connection",
      "Copy: Claude Code · Terminal",
      "Copy: Claude Desktop · Settings → Developer → Edit Config (claude_desktop_config.json) · starts Korvel's server itself",
      "Copy: Codex · ~/.codex/config.toml",
      "Copy: Cursor · ~/.cursor/mcp.json",
      "Copy: Token",
      "Copy: VS Code · .vscode/mcp.json",
      "Copy: Windsurf · ~/.codeium/windsurf/mcp_config.json",
    ]);
    await page.getByText("Codex").first().scrollIntoViewIfNeeded();
    await shot(page, "desktop-settings-ai-snippets.png");

    // Ports: digits only; 1023 cannot be saved; a refusal of the program shows and nothing changes.
    const port = page.getByRole("textbox", { name: "Port" });
    await port.fill("80a81");
    await expect.poll(() => port.inputValue()).toBe("8081");
    await port.fill("1023");
    await expect.poll(() => page.getByRole("button", { name: "Use this port" }).isDisabled()).toBe(true);
    native.refuse.app_settings_set = "port 8081 is already used by another vault";
    await port.fill("8081");
    await page.getByRole("button", { name: "Use this port" }).click();
    await page.getByRole("alert").getByText("port 8081 is already used by another vault").waitFor();
    expect(native.settings.mcp.port).toBe(7373);
    await page.getByRole("button", { name: "Use this port" }).click();
    await page.getByText("Running at http://127.0.0.1:8081, on this computer only.").waitFor();
    await page.getByRole("button", { name: "Use this port" }).waitFor({ state: "detached" });

    // A new token only after saying yes.
    native.answers.push("No");
    await page.getByRole("button", { name: "New token" }).click();
    await until(() => native.dialogs.length === 1, "the question");
    expect(native.dialogs[0]).toBe("Make a new token? AI tools set up with the old one stop working until you paste the new one.");
    native.answers.push("Yes");
    await page.getByRole("button", { name: "New token" }).click();
    await page.getByText("kv_local_fedcba98", { exact: false }).first().waitFor();

    // Unsharing the only vault leaves no snippets; the copy button copies the address.
    await page.getByRole("switch", { name: "Notes" }).click();
    await page.getByText("One connection for every shared vault", { exact: false }).waitFor({ state: "detached" });
    expect(native.settings.mcp.excludedVaults).toEqual([notes.id]);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("shows why the server did not start, and the real folder when there are no vaults", async () => {
    const settings = (await import("./desktopNative")).defaultSettings();
    settings.mcp.enabled = true;
    const { page } = await open("#/settings/ai", {
      settings,
      statusError: "listen tcp 127.0.0.1:7373: bind: address already in use",
    });
    await page.getByRole("alert").getByText("listen tcp 127.0.0.1:7373: bind: address already in use").waitFor({ timeout: 15_000 });
    await page.getByText("Starting…").waitFor();
    await page.getByText("No vaults yet: each folder in /home/ada/Documents/Korvel is one, and the server shares them all.").waitFor();
    await shot(page, "desktop-settings-ai-error.png");
    await page.context().close();
  });

  it("switches the app settings and checks for updates, in the words of a copy that was not installed", async () => {
    const { page, native, errors } = await open("#/settings/app", {
      updateError: "the update feed's signature does not match the built-in key",
    });
    const tray = page.getByRole("switch", { name: "Show Korvel in the menu bar" });
    await tray.waitFor({ timeout: 15_000 });
    for (const label of ["Keep running when the window is closed", "Open at login", "Check for updates automatically"]) {
      await page.getByRole("switch", { name: label }).waitFor();
    }
    await page.getByText("This copy of Korvel was not installed with the install script, so new versions come from the download page.", { exact: false }).waitFor();
    await page.getByText("An icon in the system tray to open Korvel or start a note. A desktop without a system tray, such as plain GNOME, shows none.").waitFor();
    // A hidden window with no tray icon to bring it back would leave the program running unseen.
    await page.getByText("Closing the window hides it while Korvel's icon shows in the system tray; quit from its menu. Where the desktop shows no tray, or the icon is off, closing quits.").waitFor();
    await shot(page, "desktop-settings-app.png");
    await tray.click();
    await until(() => native.settings.trayIcon === false, "the saved tray setting");
    expect(native.settings.keepRunning).toBe(true);
    await expect.poll(() => tray.getAttribute("aria-checked")).toBe("false");

    native.refuse.app_settings_set = "Permission denied (os error 13)";
    await page.getByRole("switch", { name: "Open at login" }).click();
    await page.getByRole("alert").getByText("Permission denied (os error 13)").waitFor();
    await expect.poll(() => page.getByRole("switch", { name: "Open at login" }).getAttribute("aria-checked")).toBe("false");

    await page.getByRole("button", { name: "Check for updates now" }).click();
    await until(() => native.dialogs.length === 1, "the update message");
    expect(native.dialogs[0]).toBe("Could not check for updates: the update feed's signature does not match the built-in key");
    native.updateError = null;
    native.update = { version: "0.2.0" };
    native.answers.push("Yes");
    await page.getByRole("button", { name: "Check for updates now" }).click();
    await until(() => native.opened.length === 1, "the download page");
    expect(native.opened).toEqual(["https://korvel.app/download"]);
    expect(native.calls.some((c) => c.command === "plugin:updater|download_and_install")).toBe(false);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("installs updates automatically in an installed copy, and a taken offer installs and restarts", async () => {
    const { page, native, errors } = await open("#/settings/app", { canInstall: true, update: { version: "0.2.0" } });
    await page.getByRole("switch", { name: "Install updates automatically" }).waitFor({ timeout: 15_000 });
    await page.getByText("Check for new versions every day and offer to install them.").waitFor();
    expect(await page.getByText("download page", { exact: false }).count()).toBe(0);
    native.answers.push("Yes");
    await page.getByRole("button", { name: "Check for updates now" }).click();
    await until(() => native.restarts === 1, "the restart");
    expect(native.dialogs).toEqual(["Korvel 0.2.0 is available. Install it and restart now?"]);
    // (The panel asked once already, for its words.)
    expect(native.calls.map((c) => c.command).filter((c) => c.startsWith("plugin:updater|") || c.startsWith("plugin:process|")).slice(-4)).toEqual([
      "plugin:updater|check",
      "plugin:updater|can_install",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
    expect(native.opened).toEqual([]);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe("about window", () => {
  it("shows the version, checks for updates and copies the system details", async () => {
    // The about window's own size.
    const { page, native, errors } = await open("#/about", { update: null }, undefined, { width: 420, height: 580 });
    await page.getByText("Version 0.1.35 (abc1234)").waitFor({ timeout: 15_000 });
    expect(await page.title()).toBe("About Korvel");
    const details = "Korvel 0.1.35 (abc1234)\nLinux 6.1.0-18-amd64 (x86_64)\nWebView 2.44.0";
    await expect.poll(() => page.locator("pre").textContent()).toBe(details);
    await page.getByRole("button", { name: "Check for updates" }).click();
    await page.getByText("Korvel is up to date.").waitFor();
    await page.getByRole("button", { name: "Copy system details" }).click();
    await page.getByRole("button", { name: "Copied" }).waitFor();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(details);
    await page.getByRole("navigation", { name: "Korvel on the web" }).getByRole("link", { name: "What's new" }).click();
    await until(() => native.opened.length === 1, "the browser");
    expect(native.opened).toEqual(["https://korvel.app/changelog"]);

    native.updateError = "the update feed is not valid JSON";
    await page.getByRole("button", { name: "Check again" }).click();
    await page.getByText("Could not check for updates: the update feed is not valid JSON").waitFor();
    native.updateError = null;
    native.update = { version: "0.2.0" };
    await page.getByRole("button", { name: "Check again" }).click();
    await page.getByText("Korvel 0.2.0 is available.").waitFor();
    await page.getByText("This copy of Korvel was not installed with the install script, so it cannot replace itself.").waitFor();
    await shot(page, "desktop-about.png");
    await page.getByRole("button", { name: "Open the download page" }).click();
    await until(() => native.opened.length === 2, "the download page");
    expect(native.calls.map((c) => c.command)).not.toContain("secret_get");
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("in an installed copy, installs with progress, shows a refused package, and restarts once installed", async () => {
    let release!: () => void;
    const { page, native, errors } = await open(
      "#/about",
      { canInstall: true, update: { version: "0.2.0" }, installGate: new Promise<void>((r) => (release = r)) },
      undefined,
      { width: 420, height: 580 },
    );
    await page.getByRole("button", { name: "Check for updates" }).click({ timeout: 15_000 });
    await page.getByText("Korvel 0.2.0 is available.").waitFor();
    expect(await page.getByText("cannot replace itself", { exact: false }).count()).toBe(0);
    await page.getByRole("button", { name: "Install and restart" }).click();
    await page.getByText("Installing the update…").waitFor();
    await emitToPage(page, "korvel://update-progress", { received: 750, total: 1000 });
    const bar = page.getByRole("progressbar", { name: "Installing the update…" });
    await expect.poll(() => bar.evaluate((b) => (b as HTMLProgressElement).value)).toBe(0.75);
    await shot(page, "desktop-about-installing.png");

    native.installError = "the update package does not match its signature";
    release();
    await page.getByText("Could not check for updates: the update package does not match its signature").waitFor();
    expect(native.restarts).toBe(0);

    native.installError = null;
    await page.getByRole("button", { name: "Check again" }).click();
    await page.getByRole("button", { name: "Install and restart" }).click();
    await until(() => native.restarts === 1, "the restart");
    expect(native.opened).toEqual([]);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe("menu items and links from the program", () => {
  it("routes menu items and ignores junk links, unknown hosts and codes nobody asked for", async () => {
    const { page, native, errors } = await open("#/local");
    await page.getByRole("heading", { name: "Vaults on this computer" }).waitFor();
    await emitToPage(page, "korvel://menu", "install-cli");
    await until(() => native.dialogs.length === 1, "the install message");
    expect(native.dialogs[0]).toBe("Installed. After your next login, terminals find the command; check it with:\n\nkorvel --version");
    await emitToPage(page, "korvel://menu", "search");
    await emitToPage(page, "korvel://deep-link", [
      "not a link", "korvel://evil.example/x", "korvel://auth?code=kv_ah_" + "a".repeat(30) + "&state=abcdefghijkl", "korvel://open?vault=%2e%2e",
    ]);
    await emitToPage(page, "korvel://deep-link", "korvel://settings"); // not a list
    await emitToPage(page, "korvel://menu", "settings");
    await page.waitForURL((u) => u.hash === "#/settings");
    expect(native.dialogs).toHaveLength(1);
    expect(stack.api.server.log.filter((r: { path: string }) => r.path === "/v1/auth/app-handoff/finish")).toEqual([]);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("finishes a browser sign-in from a korvel://auth link, once", async () => {
    // The browser side: the person signed in there and the web page asked for a code for our challenge.
    const { access } = await signIn();
    const verifier = randomBytes(32).toString("base64url");
    const state = randomBytes(16).toString("base64url");
    const challenge = createHash("sha256").update(verifier).digest("base64url");
    const res = await fetch(stack.api.url + "/v1/auth/app-handoff", {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${access}` },
      body: JSON.stringify({ code_challenge: challenge }),
    });
    const { code } = (await res.json()) as { code: string };
    const { page, native, errors } = await open("#/local", {}, (p) =>
      p.addInitScript(
        ([v, s]) => sessionStorage.setItem("korvel.appSignIn", JSON.stringify({ verifier: v, state: s, startedAt: Date.now() })),
        [verifier, state] as const,
      ),
    );
    await page.getByRole("heading", { name: "Vaults on this computer" }).waitFor();
    const link = `korvel://auth?code=${code}&state=${state}`;
    await emitToPage(page, "korvel://deep-link", [`korvel://auth?code=${code}&state=${"x".repeat(22)}`]);
    await emitToPage(page, "korvel://deep-link", [link]);
    await page.waitForURL((u) => u.hash === "#/");
    await until(() => native.secret !== null, "the stored refresh token");
    expect(native.secret).toMatch(/^rt_/);
    // The same link again finds no waiting attempt and is ignored.
    await emitToPage(page, "korvel://deep-link", [link]);
    await page.waitForTimeout(300);
    expect(stack.api.server.log.filter((r: { path: string }) => r.path === "/v1/auth/app-handoff/finish")).toHaveLength(1);
    expect(native.dialogs).toEqual([]);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("says when a sign-in link's code is refused", async () => {
    const verifier = randomBytes(32).toString("base64url");
    const state = randomBytes(16).toString("base64url");
    const { page, native } = await open("#/local", {}, (p) =>
      p.addInitScript(
        ([v, s]) => sessionStorage.setItem("korvel.appSignIn", JSON.stringify({ verifier: v, state: s, startedAt: Date.now() })),
        [verifier, state] as const,
      ),
    );
    await page.getByRole("heading", { name: "Vaults on this computer" }).waitFor();
    await emitToPage(page, "korvel://deep-link", [`korvel://auth?code=kv_ah_${"b".repeat(24)}&state=${state}`]);
    await until(() => native.dialogs.length === 1, "the failure message");
    expect(native.dialogs[0]).toBe("Signing in did not finish: This link is invalid or has expired.");
    expect(hashOf(page)).toBe("#/local");
    await page.context().close();
  });

  it("shows new account notifications on this computer", async () => {
    const { refresh, userId } = await signIn();
    const { page, native } = await open("#/", { secret: refresh }, (p) =>
      p.addInitScript((key) => localStorage.setItem(key, "2025-03-01T09:30:00+01:00"), `korvel.desktopNotifications.seen.${userId}`),
    );
    await until(() => native.calls.some((c) => c.command === "plugin:notification|notify"), "a notification", 15_000);
    // The mark is 08:30Z. As text it would sort after the reply's "09:00:00Z" and hide it; as times
    // both are newer, and show oldest first.
    await until(() => native.calls.filter((c) => c.command === "plugin:notification|notify").length === 2, "both notifications");
    expect(native.calls.filter((c) => c.command === "plugin:notification|notify").map((c) => c.args)).toEqual([
      { options: { title: "Linus", body: "replied in Plans/Q3.md · Work" } },
      { options: { title: "Grace", body: "mentioned you in Plans/Q3.md · Work" } },
    ]);
    await expect.poll(() => page.evaluate((key) => localStorage.getItem(key), `korvel.desktopNotifications.seen.${userId}`)).toBe(
      "2025-03-01T10:00:00.250Z",
    );
    await page.context().close();
  });
});

describe("web build", () => {
  it("says local folders open in the desktop app, and calls no native command", async () => {
    const web = await startStack("web");
    try {
      const page = await browser.newPage();
      const errors = watchErrors(page);
      const native: string[] = [];
      page.on("request", (r) => {
        if (r.url().startsWith("ipc:")) native.push(r.url());
      });
      await page.goto(web.web.url + "/local");
      await page.getByText("Folders on your computer can be opened in the Korvel desktop app.").waitFor({ timeout: 10_000 });
      await shot(page, "web-local-vaults.png");
      expect(native).toEqual([]);
      expect(errors).toEqual([]);
      await page.close();
    } finally {
      await web.close();
    }
  });
});
