// The integrations settings in the web build against the test server: installing, configuring and
// removing a chat app, an automation tool and a meeting note-taker; the wizard's clean-up of a
// half-made integration; secrets shown once and kept nowhere; the list for someone who is not a
// vault admin.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { accountRun, requests } from "./accountPages";
import { openSettings, scriptErrors, shoot } from "./settingsPages";

const ADA = { id: "u-ada", email: "ada@example.com", password: "correct horse battery", name: "Ada Lovelace" };
const CY = { id: "u-cy", email: "cy@example.com", password: "member password", name: "Cy" };
const RESEARCH = "0b7c6c1e-6f43-4a55-9a43-3f5b1c2d9e01";
const HANDBOOK = "1c8d7d2f-7a54-4b66-8b54-4a6c2d3e0f12";

interface Hook {
  id: string;
  kind: string;
  vault_id: string;
  ready: boolean;
  active: boolean;
  actions: string[];
  folder: string;
  events: string[];
  url: string;
  chats: { id: string; name: string }[];
  inbound: Record<string, string>;
  signing_secret?: string;
  codes: { code: string }[];
}

function state(extra: Record<string, unknown> = {}): Record<string, unknown> {
  return structuredClone({
    users: [ADA, CY],
    vaults: [
      { id: RESEARCH, name: "Research notes", owner_id: ADA.id },
      { id: HANDBOOK, name: "Team handbook", workspace_id: "w1" },
    ],
    workspaces: [{ id: "w1", name: "Acme", members: [{ email: ADA.email, role: "admin" }, { email: CY.email, role: "member" }] }],
    shopify: { stores: [{ shop_domain: "acme.myshopify.com", shop_name: "Acme Store", owner_email: ADA.email, owner_type: "user", connected_at: "2026-01-05T10:00:00Z" }] },
    ...extra,
  });
}

const run = accountRun(() => state());
const server = () => run.stack.api.server;
const hooks = (): Hook[] => server().areas.integrations.hooks;

/** The test server's control API, as another program (the chat, the tool) would reach the server. */
async function control(path: string, body: unknown): Promise<unknown> {
  const answer = await fetch(`${run.stack.api.url}/_test/integrations${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  expect(answer.ok).toBe(true);
  return answer.status === 204 ? undefined : answer.json();
}

const integrations = (who = ADA) => openSettings(run, who, "integrations");
const card = (page: Page, name: string) => page.getByRole("listitem", { name, exact: true });
const wizard = (page: Page, name: string) => page.getByRole("dialog", { name: `Install ${name}` });
const installedRow = (page: Page, name: string) => page.getByRole("region", { name: "Installed in Research notes" }).getByRole("listitem", { name });

/** Opens the install wizard from a service's card and goes past its overview. */
async function startInstall(page: Page, name: string) {
  await card(page, name).getByRole("button", { name: "Install" }).click();
  const dialog = wizard(page, name);
  await dialog.getByRole("button", { name: "Start" }).click();
  return dialog;
}

async function storedText(page: Page): Promise<string> {
  return page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
}

describe("a chat app with Korvel's own bot", () => {
  it("installs Telegram by a one-time code, waits for the first command, then is configured and removed", async () => {
    const { page, errors } = await integrations();
    await page.getByText("Create, find, and organize notes and folders from your chat apps and automation tools. Each vault has its own integrations.").waitFor();
    await expect.poll(() => page.getByRole("combobox", { name: "Vault" }).inputValue()).toBe(RESEARCH);
    for (const group of ["Chat apps", "Meeting notetakers", "Automation"]) await page.getByRole("region", { name: group }).waitFor();
    const telegram = card(page, "Telegram");
    await telegram.getByText("Message your bot to capture ideas, create notes, and search, from any device.").waitFor();
    await expect.poll(() => telegram.getByRole("list", { name: "What it can do" }).getByRole("listitem").allTextContents()).toEqual([
      "Commands", "Quick capture", "Notes and folders",
    ]);
    await page.getByRole("region", { name: "Shopify stores" }).getByText("Acme Store").waitFor();
    await shoot(page, "integrations-list", 2200);

    await telegram.getByRole("button", { name: "Install" }).click();
    const dialog = wizard(page, "Telegram");
    await dialog.getByText("Step 1 of 4").waitFor();
    await dialog.getByText("Create notes, add to them, and search, right from Telegram").waitFor();
    await dialog.getByText("/new Q4 plan | ship integrations").waitFor();
    await dialog.getByText("It works in the vault Research notes.").waitFor();
    await shoot(page, "integrations-wizard-overview", 900);
    await dialog.getByRole("button", { name: "Start" }).click();

    // The code comes at once; the chat that sends the link command is connected.
    await dialog.getByText("Step 2 of 4").waitFor();
    const command = dialog.getByText(/^\/link [A-Z0-9]{5}-[A-Z0-9]{5}$/);
    await command.waitFor();
    const code = (await command.textContent())!.slice("/link ".length);
    await expect.poll(() => dialog.getByRole("link", { name: "Open Telegram" }).getAttribute("href")).toBe(`https://t.me/KorvelBot?start=${code}`);
    await expect.poll(() => dialog.getByRole("link", { name: "Add to a group" }).getAttribute("target")).toBe("_blank");
    await dialog.getByText("The code works once, for 30 minutes.").waitFor();
    await dialog.getByText("Waiting for Telegram…").waitFor();
    await expect.poll(() => dialog.getByRole("button", { name: "Next" }).isDisabled()).toBe(true);
    await shoot(page, "integrations-wizard-connect-code", 900);
    await control("/link", { code, chat: { name: "Family chat" } });
    const connected = dialog.getByRole("list", { name: "Connected" });
    await connected.getByText("Family chat").waitFor({ timeout: 10_000 });
    // The code is used up: the way to a second chat is back.
    await dialog.getByRole("button", { name: "Connect another chat" }).waitFor();
    await dialog.getByRole("button", { name: "Next" }).click();

    // What it may do: the safe seven are on, the risky three off.
    await dialog.getByText("Step 3 of 4").waitFor();
    const what = dialog.getByRole("group", { name: "What Telegram may do in this vault" });
    await expect.poll(() => what.getByRole("switch", { name: "Search" }).getAttribute("aria-checked")).toBe("true");
    await expect.poll(() => what.getByRole("switch", { name: "Delete" }).getAttribute("aria-checked")).toBe("false");
    await what.getByText("delete Note, or a whole folder: delete Folder/. Notes can be restored from history.").waitFor();
    await what.getByRole("switch", { name: "Delete" }).click();
    await dialog.getByRole("textbox", { name: "Folder for new notes" }).fill(" Inbox ");
    await shoot(page, "integrations-wizard-actions", 1000);
    await dialog.getByRole("button", { name: "Next" }).click();

    // The live check: waiting until the first command arrives.
    await dialog.getByText("Step 4 of 4").waitFor();
    await dialog.getByText("Waiting for your first command in Telegram…").waitFor();
    await dialog.getByRole("region", { name: "Try it in Telegram" }).getByText("any message → inbox").waitFor();
    const hook = hooks()[0]!;
    expect([hook.kind, hook.folder, hook.actions.at(-1), hook.chats.map((c) => c.name)]).toEqual(["telegram", "Inbox", "delete", ["Family chat"]]);
    await shoot(page, "integrations-wizard-waiting", 900);
    await control("/inbound", { webhook_id: hook.id });
    await dialog.getByText("Telegram is connected").waitFor({ timeout: 10_000 });
    await dialog.getByText("Korvel got your command. Everything you turned on now works from Telegram.").waitFor();
    await shoot(page, "integrations-wizard-heard", 900);
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });

    const row = installedRow(page, "Telegram");
    await row.getByText("Quick capture · Create notes · Add to notes · Add to today's note · Search · List folders · Read notes · Delete").waitFor();
    await row.getByText("Last used just now").waitFor();
    await card(page, "Telegram").getByText("Installed", { exact: true }).waitFor();
    await card(page, "Telegram").getByRole("button", { name: "Add another" }).waitFor();

    // Settings: the chat can be disconnected, the actions changed; there are no triggers for a chat app.
    await row.getByRole("button", { name: "Settings" }).click();
    const settings = page.getByRole("dialog", { name: "Telegram settings" });
    await expect.poll(() => settings.getByRole("region", { name: "Triggers" }).count()).toBe(0);
    await settings.getByRole("button", { name: "Connect another chat" }).waitFor();
    await settings.getByRole("list", { name: "Connected" }).getByRole("button", { name: "Disconnect" }).click();
    await settings.getByText("No chats connected yet.").waitFor();
    expect(hooks()[0]!.chats).toEqual([]);
    await settings.getByRole("switch", { name: "Search" }).click();
    await settings.getByRole("region", { name: "Actions" }).getByRole("button", { name: "Save" }).click();
    await settings.getByText("Actions saved").waitFor();
    expect(hooks()[0]!.actions).not.toContain("search");
    await shoot(page, "integrations-settings-chat", 1200);
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
    // Without a chat it is no longer set up.
    await row.getByText("Finish the setup to start using it").waitFor();

    // Off, and it stays listed with its switch off; then removed after the question.
    await row.getByRole("switch", { name: "On" }).click();
    await expect.poll(() => hooks()[0]!.active, { timeout: 10_000 }).toBe(false);
    await expect.poll(() => row.getByRole("switch", { name: "On" }).getAttribute("aria-checked")).toBe("false");
    const questions: string[] = [];
    page.on("dialog", (d) => {
      questions.push(d.message());
      void d.accept();
    });
    await row.getByRole("button", { name: "Remove" }).click();
    await row.waitFor({ state: "detached" });
    expect(questions).toEqual(["Remove Telegram? It can no longer change notes in this vault."]);
    expect(hooks()).toEqual([]);
    await card(page, "Telegram").getByRole("button", { name: "Install" }).waitFor();
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("removes an integration left on the connect step, also when the close overtakes its creation", async () => {
    const { page } = await integrations();
    const dialog = await startInstall(page, "Slack");
    await dialog.getByText("Step 2 of 4").waitFor();
    await dialog.getByText(/^\/korvel link /).waitFor();
    expect(hooks()).toHaveLength(1);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => hooks().length, { timeout: 10_000 }).toBe(0);

    // The creation's answer is held back until the wizard is closed.
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    await page.route(`**/v1/vaults/${RESEARCH}/webhooks`, async (route) => {
      if (route.request().method() !== "POST") return route.continue();
      await held;
      await route.continue();
    });
    const discord = await startInstall(page, "Discord");
    await expect.poll(() => discord.getByRole("button", { name: "Start" }).getAttribute("aria-busy")).toBe("true");
    await page.keyboard.press("Escape");
    await discord.waitFor({ state: "detached" });
    release();
    const deletes = () => server().log.filter((r: { method: string; path: string }) => r.method === "DELETE" && r.path.startsWith(`/v1/vaults/${RESEARCH}/webhooks/`));
    await expect.poll(() => deletes().length, { timeout: 10_000 }).toBe(2);
    expect(requests(run.stack, "POST", `/v1/vaults/${RESEARCH}/webhooks`)).toHaveLength(2);
    expect(hooks()).toEqual([]);
    await page.unroute(`**/v1/vaults/${RESEARCH}/webhooks`);
  });
});

describe("an automation tool", () => {
  it("installs Zapier with its action key and a trigger whose secret and test are shown, then changes and removes it", async () => {
    await run.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    const { page, errors } = await integrations();
    const consoleText: string[] = [];
    page.on("console", (m) => consoleText.push(m.text()));
    await card(page, "Zapier").getByRole("button", { name: "Install" }).click();
    const dialog = wizard(page, "Zapier");
    await dialog.getByText("Step 1 of 5").waitFor();
    await dialog.getByText("Optional: start a Zapier workflow when a note is added, moved, or deleted").waitFor();
    await dialog.getByRole("button", { name: "Start" }).click();

    // The key comes with the creation and is shown with the address and an example, once.
    await dialog.getByText("Step 2 of 5").waitFor();
    await dialog.getByText('Use a JSON body such as {"action": "create", "folder": "Leads", "title": "…", "content": "…"}').waitFor();
    const hook = hooks()[0]!;
    const key = hook.inbound.key!;
    const keyBox = dialog.getByRole("region", { name: "Action key" });
    await keyBox.getByText("Copy it now: it is shown only once. Send it as Authorization: Bearer … with each request.").waitFor();
    await keyBox.getByText(key, { exact: true }).waitFor();
    await keyBox.getByText(`-H "Authorization: Bearer ${key}"`, { exact: false }).waitFor();
    await dialog.getByText(`http://${new URL(run.stack.web.url).host}/v1/webhooks/${hook.id}/inbound`, { exact: true }).waitFor();
    await keyBox.getByRole("button", { name: "Copy: Key" }).click();
    await keyBox.getByRole("button", { name: "Copied: Key" }).waitFor();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(key);
    await keyBox.getByRole("button", { name: "Copy: Key" }).waitFor();
    await shoot(page, "integrations-zapier-connect", 1100);
    await dialog.getByRole("button", { name: "Next" }).click();
    await dialog.getByText("Step 3 of 5").waitFor();
    await dialog.getByText("create: a note from title (or path), content, and folder.").waitFor();
    await dialog.getByRole("button", { name: "Next" }).click();

    // Triggers: an address is needed the first time; the first save makes the signing secret.
    await dialog.getByText("Step 4 of 5").waitFor();
    await dialog.getByText("Create a Zap with Webhooks by Zapier as the trigger and pick Catch Hook.").waitFor();
    const next = dialog.getByRole("button", { name: "Next" });
    await expect.poll(() => next.isDisabled()).toBe(true);
    await dialog.getByRole("textbox", { name: "Zapier URL that starts the workflow" }).fill("https://hooks.zapier.com/hooks/catch/1/abc");
    await dialog.getByRole("checkbox", { name: "deleted" }).click();
    await dialog.getByRole("checkbox", { name: "added" }).click();
    await expect.poll(() => next.isDisabled()).toBe(false);
    await shoot(page, "integrations-zapier-triggers", 1000);
    await next.click();
    await dialog.getByText("Step 5 of 5").waitFor();
    expect([hooks()[0]!.events, hooks()[0]!.url]).toEqual([["note.deleted"], "https://hooks.zapier.com/hooks/catch/1/abc"]);
    const secret = hooks()[0]!.signing_secret!;
    const secretBox = dialog.getByRole("region", { name: "Signing secret" });
    await secretBox.getByText(secret, { exact: true }).waitFor();

    // The test event: delivered, then refused.
    const triggers = dialog.getByRole("region", { name: "Triggers" });
    await triggers.getByText("Send a test event to check that Zapier gets it.").waitFor();
    await triggers.getByRole("button", { name: "Send a test" }).click();
    await triggers.getByText("Zapier got the test event.").waitFor({ timeout: 10_000 });
    await control("", { deliveries: "fail" });
    await triggers.getByRole("button", { name: "Send a test" }).click();
    await triggers.getByText("Zapier did not accept the test. Check the URL in Settings.").waitFor({ timeout: 10_000 });
    await dialog.getByText("Waiting for Zapier to send its first action…").waitFor();
    await control("/inbound", { webhook_id: hook.id });
    await dialog.getByText("Korvel got the action. Your Zapier workflows can now work with notes.").waitFor({ timeout: 10_000 });
    await shoot(page, "integrations-zapier-test", 1000);

    // Shown, and kept nowhere: not in the page's storage, not in its log.
    const stored = await storedText(page);
    for (const value of [key, secret]) {
      expect(stored).not.toContain(value);
      expect(consoleText.join("\n")).not.toContain(value);
    }
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });
    const row = installedRow(page, "Zapier");
    await row.getByText("Quick capture · Create notes · Add to notes · Add to today's note · Search · List folders · Read notes · Triggers").waitFor();
    await expect.poll(() => page.getByText(key).count()).toBe(0);

    // Settings: a new key, a change of events that keeps the secret, triggers off.
    await row.getByRole("button", { name: "Settings" }).click();
    const settings = page.getByRole("dialog", { name: "Zapier settings" });
    await settings.getByText("Saved: https://hooks.zapier.com/…. Paste a new one to change it.").waitFor();
    await expect.poll(() => settings.getByRole("checkbox", { name: "deleted" }).getAttribute("aria-checked")).toBe("true");
    await settings.getByRole("checkbox", { name: "moved or renamed" }).click();
    await settings.getByRole("region", { name: "Triggers" }).getByRole("button", { name: "Save" }).click();
    await settings.getByText("Triggers saved").waitFor();
    expect([hooks()[0]!.events, hooks()[0]!.signing_secret]).toEqual([["note.moved", "note.deleted"], secret]);
    await expect.poll(() => settings.getByRole("region", { name: "Signing secret" }).count()).toBe(0);

    await settings.getByText("The action key is saved. Make a new one if it was lost or leaked: the old one stops working.").waitFor();
    await settings.getByRole("button", { name: "New key" }).click();
    await settings.getByText("Connect saved").waitFor();
    const newKey = hooks()[0]!.inbound.key!;
    expect(newKey).not.toBe(key);
    await settings.getByRole("region", { name: "Action key" }).getByText(newKey, { exact: true }).waitFor();
    await shoot(page, "integrations-zapier-settings", 1200);
    await settings.getByRole("button", { name: "Turn off triggers" }).click();
    await settings.getByText("Triggers saved").waitFor();
    await expect.poll(() => hooks()[0]!.events).toEqual([]);
    expect(await storedText(page)).not.toContain(newKey);
    await page.keyboard.press("Escape");
    await row.getByText("Quick capture · Create notes · Add to notes · Add to today's note · Search · List folders · Read notes", { exact: true }).waitFor();

    page.on("dialog", (d) => void d.accept());
    await row.getByRole("button", { name: "Remove" }).click();
    await row.waitFor({ state: "detached" });
    expect(hooks()).toEqual([]);
    expect(scriptErrors(errors)).toEqual([]);
  });
});

describe("a meeting note-taker", () => {
  it("installs Fireflies with its signing secret and API key, checks it, then replaces one value and removes it", async () => {
    const { page, errors } = await integrations();
    await card(page, "Fireflies").getByRole("button", { name: "Install" }).click();
    const dialog = wizard(page, "Fireflies");
    await dialog.getByText("Step 1 of 4").waitFor();
    await dialog.getByText("Meetings/2026-10-09 Weekly sync.md", { exact: false }).waitFor();
    await dialog.getByRole("button", { name: "Start" }).click();

    await dialog.getByText("Step 2 of 4").waitFor();
    await dialog.getByText("Type a signing secret of your own there, and the same one in the field below.").waitFor();
    const next = dialog.getByRole("button", { name: "Next" });
    await dialog.getByRole("textbox", { name: "Signing secret" }).fill("  ff-signing-secret ");
    await expect.poll(() => next.isDisabled()).toBe(true);
    await dialog.getByRole("textbox", { name: "API key" }).fill("ff-api-key");
    // The service refuses the values: the server's text, and the values stay.
    server().faults.push({ method: "PATCH", path: `/v1/vaults/${RESEARCH}/webhooks/*`, status: 422, contentType: "application/problem+json",
      body: { type: "about:blank", title: "Unprocessable Entity", status: 422, code: "inbound_setup_failed", detail: "Fireflies said no." } });
    await next.click();
    await dialog.getByRole("alert").getByText("The service did not accept the setup. Check the token and try again.").waitFor();
    await expect.poll(() => dialog.getByRole("textbox", { name: "API key" }).inputValue()).toBe("ff-api-key");
    await shoot(page, "integrations-fireflies-connect", 1000);
    await next.click();

    // A note-taker only saves meetings; without that there is nothing to save.
    await dialog.getByText("Step 3 of 4").waitFor();
    expect(hooks()[0]!.inbound).toEqual({ signing_secret: "ff-signing-secret", inbound_token: "ff-api-key" });
    const what = dialog.getByRole("group", { name: "What Fireflies may do in this vault" });
    await expect.poll(() => what.getByRole("switch").count()).toBe(1);
    await dialog.getByText("Meeting notes go here, named by date and title. Leave empty for the top of the vault.").waitFor();
    await what.getByRole("switch", { name: "Save meetings" }).click();
    await expect.poll(() => dialog.getByRole("button", { name: "Next" }).isDisabled()).toBe(true);
    await what.getByRole("switch", { name: "Save meetings" }).click();
    await dialog.getByRole("textbox", { name: "Folder for new notes" }).fill("../outside");
    await dialog.getByRole("button", { name: "Next" }).click();
    await dialog.getByText("Give a folder inside the vault, such as Inbox or Meetings/2026.").waitFor();
    await dialog.getByRole("textbox", { name: "Folder for new notes" }).fill("Meetings");
    await dialog.getByRole("button", { name: "Next" }).click();

    await dialog.getByText("Step 4 of 4").waitFor();
    await dialog.getByText("Waiting for Fireflies to send a meeting…").waitFor();
    await dialog.getByText("Finish now: your next recorded meeting lands in the folder you chose. Many services also have a button to send a test or a past meeting.").waitFor();
    await expect.poll(() => dialog.getByRole("region", { name: "Triggers" }).count()).toBe(0);
    await control("/inbound", { webhook_id: hooks()[0]!.id });
    await dialog.getByText("Korvel got a meeting from Fireflies. New meetings are saved as notes from now on.").waitFor({ timeout: 10_000 });
    await dialog.getByRole("button", { name: "Done" }).click();

    const row = installedRow(page, "Fireflies");
    await row.getByText("Save meetings", { exact: true }).waitFor();
    await row.getByRole("button", { name: "Settings" }).click();
    const settings = page.getByRole("dialog", { name: "Fireflies settings" });
    await expect.poll(() => settings.getByRole("textbox", { name: "Signing secret" }).getAttribute("placeholder")).toBe("Saved. Paste a new one to change it.");
    const connect = settings.getByRole("region", { name: "Connect" });
    const patches = () => server().log.filter((r: { method: string }) => r.method === "PATCH").length;
    const before = patches();
    // Nothing typed: nothing to send, yet saved.
    await connect.getByRole("button", { name: "Save" }).click();
    await settings.getByText("Connect saved").waitFor();
    expect(patches()).toBe(before);
    await settings.getByRole("textbox", { name: "API key" }).fill("ff-new-key");
    await connect.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => hooks()[0]!.inbound.inbound_token).toBe("ff-new-key");
    expect(JSON.parse(server().log.filter((r: { method: string }) => r.method === "PATCH").at(-1)!.body)).toEqual({ inbound_token: "ff-new-key" });
    await expect.poll(() => settings.getByRole("textbox", { name: "API key" }).inputValue()).toBe("");
    await shoot(page, "integrations-fireflies-settings", 1100);
    await page.keyboard.press("Escape");

    page.on("dialog", (d) => void d.accept());
    await row.getByRole("button", { name: "Remove" }).click();
    await row.waitFor({ state: "detached" });
    expect(hooks()).toEqual([]);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("keeps an integration closed on the actions step, and deletes one closed on connect before it is set up", async () => {
    const { page } = await integrations();
    const dialog = await startInstall(page, "Read.ai");
    await dialog.getByText("Step 2 of 4").waitFor();
    // Back to the overview and on again: still the one integration.
    await dialog.getByRole("button", { name: "Back" }).click();
    await dialog.getByRole("button", { name: "Start" }).click();
    await dialog.getByText("Step 2 of 4").waitFor();
    expect(hooks()).toHaveLength(1);
    await dialog.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => hooks().length, { timeout: 10_000 }).toBe(0);

    const avoma = await startInstall(page, "Avoma");
    await avoma.getByRole("textbox", { name: "Signing secret" }).fill("avoma-secret");
    await avoma.getByRole("button", { name: "Next" }).click();
    await avoma.getByText("Step 3 of 4").waitFor();
    await page.keyboard.press("Escape");
    await installedRow(page, "Avoma").getByText("Ready. Waiting for its first command.").waitFor();
    expect(hooks().map((h) => h.kind)).toEqual(["avoma"]);
  });
});

describe("the list", () => {
  it("shows several integrations of a kind, their last use and unknown kinds, per vault", async () => {
    const now = Date.now();
    server().reset(state({
      integrations: {
        webhooks: [
          { vault_id: RESEARCH, kind: "zapier", description: "Leads", last_inbound_at: new Date(now - 90 * 60_000).toISOString() },
          { vault_id: RESEARCH, kind: "zapier", actions: [], events: ["note.created"], url: "https://hooks.zapier.com/x", last_inbound_at: new Date(now - 60 * 3600_000).toISOString() },
          { vault_id: RESEARCH, kind: "ntfy", actions: [] },
          { vault_id: HANDBOOK, kind: "slack", korvel_bot: false },
          { vault_id: HANDBOOK, kind: "telegram", korvel_bot: false },
          { vault_id: HANDBOOK, kind: "discord", korvel_bot: false },
        ],
      },
    }));
    const { page, errors } = await integrations();
    const installed = page.getByRole("region", { name: "Installed in Research notes" });
    await installed.getByRole("listitem", { name: "Zapier · Leads" }).getByText("Last used 2 h ago").waitFor();
    const second = installed.getByRole("listitem", { name: "Zapier", exact: true });
    await second.getByText("No actions turned on · Triggers").waitFor();
    await second.getByText("Last used 3 days ago").waitFor();
    await installed.getByRole("listitem", { name: "ntfy" }).getByText("No actions turned on").waitFor();
    await expect.poll(() => installed.getByRole("listitem").count()).toBe(3);
    await card(page, "Zapier").getByText("Installed", { exact: true }).waitFor();
    await card(page, "Zapier").getByRole("button", { name: "Add another" }).waitFor();
    await shoot(page, "integrations-installed", 1000);
    // A narrow window: the cards go to one a row and the rows keep their controls.
    await page.setViewportSize({ width: 460, height: 900 });
    await expect.poll(() => card(page, "Slack").evaluate((el) => getComputedStyle(el.parentElement!).gridTemplateColumns.split(" ").length)).toBe(1);
    await shoot(page, "integrations-narrow", 1400);
    await page.setViewportSize({ width: 1280, height: 720 });

    // Another vault: its own integrations; an own Slack app waits for its signing secret.
    await page.getByRole("combobox", { name: "Vault" }).selectOption({ label: "Team handbook" });
    const slack = page.getByRole("region", { name: "Installed in Team handbook" }).getByRole("listitem", { name: "Slack" });
    await slack.getByText("Finish the setup to start using it").waitFor();
    await slack.getByRole("button", { name: "Finish setup" }).click();
    const settings = page.getByRole("dialog", { name: "Slack settings" });
    await settings.getByText("Or paste this app manifest (App Manifest page)").waitFor();
    await expect.poll(() => settings.getByRole("button", { name: "Save" }).first().isDisabled()).toBe(true);
    await shoot(page, "integrations-slack-own", 1200);
    await page.keyboard.press("Escape");

    // The user's own Telegram bot is registered by the server: no address to paste anywhere.
    const handbook = page.getByRole("region", { name: "Installed in Team handbook" });
    await handbook.getByRole("listitem", { name: "Telegram" }).getByRole("button", { name: "Finish setup" }).click();
    const telegram = page.getByRole("dialog", { name: "Telegram settings" });
    await telegram.getByText("Message @BotFather, send /newbot, and copy the token it gives you.").waitFor();
    await expect.poll(() => telegram.getByRole("textbox", { name: "Chat ID" }).getAttribute("placeholder")).toBe("-1001234567890");
    await expect.poll(() => telegram.getByText("Korvel URL").count()).toBe(0);
    await page.keyboard.press("Escape");

    // Discord's page for adding the commands shows for an application id of digits only.
    await handbook.getByRole("listitem", { name: "Discord" }).getByRole("button", { name: "Finish setup" }).click();
    const discord = page.getByRole("dialog", { name: "Discord settings" });
    const appId = discord.getByRole("textbox", { name: "Application ID" });
    const invite = discord.getByRole("link", { name: "Add the commands to your server" });
    await appId.fill("12345ab");
    await expect.poll(() => invite.count()).toBe(0);
    await appId.fill("123456789012345678");
    await expect.poll(() => invite.getAttribute("href")).toBe("https://discord.com/oauth2/authorize?client_id=123456789012345678&scope=applications.commands+bot");
    await discord.getByRole("textbox", { name: "Public key" }).fill("not a key");
    await discord.getByRole("textbox", { name: "Bot token" }).fill("bot-token");
    await discord.getByRole("region", { name: "Connect" }).getByRole("button", { name: "Save" }).click();
    await discord.getByText("A public key is 64 hexadecimal digits.").waitFor();
    await expect.poll(() => discord.getByRole("alert").count()).toBe(0);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("shows someone who is not an admin of the vault the refusal and no way to install", async () => {
    const cy = await openSettings(run, CY, "integrations");
    await cy.page.getByText("Only this vault's admins can install integrations.").waitFor();
    await expect.poll(() => card(cy.page, "Slack").getByRole("button", { name: "Install" }).isDisabled()).toBe(true);
    await expect.poll(() => card(cy.page, "Zapier").getByRole("button", { name: "Install" }).isDisabled()).toBe(true);
    await shoot(cy.page, "integrations-not-admin", 900);
  });
});
