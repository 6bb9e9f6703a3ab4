// The staff console in the web build against the test server: who the server turns away, and for
// staff the overview, the lists with their searches and filters, the vault trash and storage recount
// with their refusals, and the staff log.
import { describe, expect, it } from "vitest";
import { pathOf, screenshotPath } from "./accountPages";
import { openPage } from "./accountPages";
import { BOB, NORA, SAM, UMA, answerQuestions, calls, openAs, refuseNext, signInAs, staffRun } from "./staffConsole";

const run = staffRun();
const staffUser = (id: string) => (run.stack.api.server.state.users as { id: string; email_verified?: boolean }[]).find((u) => u.id === id)!;

describe("staff console: who gets in", () => {
  it.each([
    ["someone who is not staff", BOB, "This page is for Korvel staff.", false],
    ["staff without two-factor authentication", NORA, "Turn on two-factor authentication in Settings to use the admin console.", true],
    ["staff with an unconfirmed address", UMA, "Confirm your email address to use the admin console.", true],
  ])("%s sees only the server's refusal", async (_who, person, text, hasLink) => {
    await signInAs(run, person);
    // Signing in needs a confirmed address, so this one becomes unconfirmed afterwards.
    if (person === UMA) staffUser(UMA.id).email_verified = false;
    const { page, errors } = await openPage(run.context, run.stack.web.url + "/admin/users");
    await page.getByRole("alert").filter({ hasText: text }).waitFor();
    await expect.poll(() => page.getByRole("tablist").count()).toBe(0);
    await expect.poll(() => page.getByRole("heading", { name: "Admin" }).count()).toBe(0);
    // The frame's link follows the account's own flag; the console follows only the server.
    const link = page.getByRole("complementary").getByRole("link", { name: "Admin" });
    await expect.poll(() => link.count()).toBe(hasLink ? 1 : 0);
    if (person === BOB) await page.screenshot({ path: screenshotPath("admin-refused") });
    expect(errors.filter((e) => !e.includes("403"))).toEqual([]);
  });

  it("a person who edits their own stored record to say staff is still turned away, on every console page", async () => {
    const { page } = await openAs(run, BOB, "/");
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
    await page.evaluate(() => {
      const user = JSON.parse(localStorage.getItem("korvel.user") ?? "{}") as Record<string, unknown>;
      localStorage.setItem("korvel.user", JSON.stringify({ ...user, admin: true, staff: true }));
    });
    for (const path of ["/admin", "/admin/vaults", "/admin/users/u-ada", "/admin/workspaces/w-acme", "/admin/support/s-bug"]) {
      await page.goto(run.stack.web.url + path);
      await page.getByRole("alert").filter({ hasText: "This page is for Korvel staff." }).waitFor();
      await expect.poll(() => page.getByRole("main").textContent()).toBe("This page is for Korvel staff.");
    }
    await expect.poll(() => page.getByRole("complementary").getByRole("link", { name: "Admin" }).count()).toBe(0);
  });

  it("a console the server has not set up says so", async () => {
    run.stack.api.server.state.staff_console = false;
    const { page } = await openAs(run, SAM, "/admin");
    await page.getByRole("alert").filter({ hasText: "The admin console is not set up on this server." }).waitFor();
  });

  it("any other failure of the first read keeps the tabs, each with its own error", async () => {
    refuseNext(run, "GET", "/v1/admin/overview", 500, "tripped", "The server tripped.");
    const { page } = await openAs(run, SAM, "/admin");
    await page.getByRole("tab", { name: "Users" }).waitFor();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("The server tripped.");
    await expect.poll(() => page.getByRole("group", { name: "Total" }).textContent()).toContain("—");
    await page.getByRole("tab", { name: "Users" }).click();
    await page.getByRole("link", { name: "ada@example.com" }).waitFor();
    await expect.poll(() => page.getByRole("alert").count()).toBe(0);
  });
});

describe("staff console for staff", () => {
  it("shows the totals, the sign-up chart and activity by platform", async () => {
    const { page, errors } = await openAs(run, SAM, "/admin");
    await page.getByRole("heading", { name: "Admin", level: 1 }).waitFor();
    await expect.poll(() => page.title()).toBe("Admin · Korvel");
    await page.getByText("Korvel staff only. Every change here is recorded in the staff log.").waitFor();
    await expect.poll(() => page.getByRole("complementary").getByRole("link", { name: "Admin" }).getAttribute("aria-current")).toBe("page");
    const figure = (name: string) => page.getByRole("group", { name, exact: true }).textContent();
    await page.getByRole("group", { name: "Total" }).getByText("57").waitFor();
    await expect.poll(() => figure("New in 24 hours")).toBe("New in 24 hours1");
    await expect.poll(() => figure("New in 7 days")).toBe("New in 7 days2");
    await expect.poll(() => figure("Deleted in 30 days")).toBe("Deleted in 30 days1");
    await expect.poll(() => figure("Active in 7 days")).toBe("Active in 7 days3");
    await expect.poll(() => figure("Vaults")).toBe("Vaults21 in the trash");
    await expect.poll(() => figure("Notes")).toBe("Notes14");
    await expect.poll(() => figure("Other files")).toBe("Other files2");
    await expect.poll(() => figure("Storage")).toBe("Storage5.1 MB");

    const chart = page.getByRole("img", { name: "Sign-ups, last 30 days" });
    const bars = await chart.locator("div").evaluateAll((els) => els.map((e) => [e.getAttribute("title"), (e as HTMLElement).style.height]));
    expect(bars).toHaveLength(30);
    expect(bars.filter(([, h]) => h === "2%")).toHaveLength(27);
    const full = bars.filter(([, h]) => h === "100%");
    expect(full).toHaveLength(3);
    expect(full[0]![0]).toMatch(/^[A-Z][a-z]{2} \d{1,2}, \d{4}: 1$/);

    const platforms = page.getByRole("table", { name: "Active by platform" });
    await expect.poll(() => platforms.getByRole("row").allTextContents()).toEqual(["Platform", "Web1", "macOS1", "CLI1"]);
    // The page scrolls inside the frame, so a tall window shows all of it.
    await page.setViewportSize({ width: 1280, height: 1500 });
    await page.screenshot({ path: screenshotPath("admin-overview") });
    expect(errors).toEqual([]);
  });

  it("moves between tabs without adding history, and an unknown tab shows the overview", async () => {
    const { page } = await openAs(run, SAM, "/");
    // A page left while it renews the sign-in would leave the next one with a spent token.
    await page.getByRole("heading", { name: "Your vaults" }).waitFor();
    await page.goto(run.stack.web.url + "/admin/no-such-tab");
    await expect.poll(() => page.getByRole("tab", { name: "Overview" }).getAttribute("aria-selected")).toBe("true");
    await page.getByRole("group", { name: "Total" }).waitFor();
    for (const [tab, path] of [["Vaults", "/admin/vaults"], ["Staff log", "/admin/log"], ["Overview", "/admin"]] as const) {
      await page.getByRole("tab", { name: tab }).click();
      await page.waitForURL((u) => u.pathname === path);
    }
    await page.goBack();
    await page.waitForURL((u) => u.pathname === "/");
  });

  it("searches accounts once typing pauses, filters by status and pages with Load more", async () => {
    const { page } = await openAs(run, SAM, "/admin/users");
    const table = page.getByRole("table", { name: "Users" });
    await table.getByRole("link", { name: "ada@example.com" }).waitFor();
    await expect.poll(() => table.getByRole("row").count()).toBe(51);
    await page.screenshot({ path: screenshotPath("admin-users") });
    await page.getByRole("button", { name: "Load more" }).click();
    await table.getByRole("link", { name: "filler49@example.net" }).waitFor();
    await expect.poll(() => page.getByRole("button", { name: "Load more" }).count()).toBe(0);
    expect(calls(run, "GET", "/v1/admin/users").map((c) => c.query)).toEqual([{ limit: "50" }, { limit: "50", cursor: "c50" }]);

    // Badges: staff, locked and unconfirmed, disabled, deleted.
    const row = (email: string) => table.getByRole("row").filter({ has: page.getByRole("link", { name: email }) });
    await expect.poll(() => row("sam@korvel.test").textContent()).toContain("staff");
    await expect.poll(() => row("cy@example.com").textContent()).toMatch(/locked.*unconfirmed email/);
    await expect.poll(() => row("dee@example.com").textContent()).toContain("disabled");
    await expect.poll(() => row("ada@example.com").textContent()).toMatch(/Ada Lovelace.*5\.1 MB1/);

    run.stack.api.server.log.length = 0;
    await page.getByRole("searchbox", { name: "Search" }).pressSequentially(" ann ", { delay: 30 });
    await table.getByRole("row").nth(1).filter({ hasText: "Nothing here." }).waitFor();
    await page.getByLabel("Status").selectOption({ label: "disabled" });
    await page.getByRole("searchbox", { name: "Search" }).fill("");
    await table.getByRole("link", { name: "dee@example.com" }).waitFor();
    await expect.poll(() => table.getByRole("row").count()).toBe(2);
    expect(calls(run, "GET", "/v1/admin/users").map((c) => c.query)).toEqual([
      { limit: "50", q: "ann" },
      { limit: "50", q: "ann", status: "disabled" },
      { limit: "50", status: "disabled" },
    ]);

    await table.getByRole("link", { name: "dee@example.com" }).click();
    await page.waitForURL((u) => u.pathname === "/admin/users/u-dee");
  });

  it("lists workspaces with their owner and leads to a workspace's page", async () => {
    const { page } = await openAs(run, SAM, "/admin/workspaces");
    const table = page.getByRole("table", { name: "Workspaces" });
    await table.getByRole("link", { name: "Acme Corp" }).waitFor();
    await expect.poll(() => table.getByRole("row").allTextContents()).toEqual([
      "NameOwnerMembersStorageCreated",
      expect.stringMatching(/^Acme Corpacmeada@example\.com22 kB/),
      expect.stringMatching(/^Defunct Ltddeleteddefunct-ltd—10 byte/),
    ]);
    await page.getByRole("searchbox", { name: "Search" }).fill("acme");
    await expect.poll(() => table.getByRole("row").count()).toBe(2);
    await table.getByRole("link", { name: "Acme Corp" }).click();
    await page.waitForURL((u) => u.pathname === "/admin/workspaces/w-acme");
    await page.getByRole("heading", { name: "Acme Corp" }).waitFor();
    await expect.poll(() => page.title()).toBe("Acme Corp · Admin");
    await page.getByText("acme · owner ada@example.com").waitFor();
    const members = page.getByRole("table", { name: "Members" });
    await expect.poll(() => members.getByRole("row").allTextContents()).toEqual([
      "AccountRoleJoined", expect.stringMatching(/^ada@example\.comAda Lovelaceowner/), expect.stringMatching(/^bob@example\.comBobguest · suspended/),
    ]);
    const vaults = page.getByRole("table", { name: "Shared vaults" });
    await expect.poll(() => vaults.getByRole("row").nth(1).textContent()).toMatch(/^Team handbook32 kB5/);
    await expect.poll(() => vaults.getByRole("columnheader", { name: "Owner" }).count()).toBe(0);
    await page.screenshot({ path: screenshotPath("admin-workspace") });
    await members.getByRole("link", { name: "bob@example.com" }).click();
    await page.waitForURL((u) => u.pathname === "/admin/users/u-bob");
    await page.goBack();
    await page.getByRole("main").getByRole("link", { name: "Admin", exact: true }).click();
    await page.waitForURL((u) => u.pathname === "/admin/workspaces");

    await page.goto(run.stack.web.url + "/admin/workspaces/w-gone");
    await page.getByText(/^Deleted [A-Z][a-z]{2} \d/).waitFor();
  });

  it("moves a vault to the trash after asking, restores it without asking, and shows a refusal", async () => {
    const { page } = await openAs(run, SAM, "/admin/vaults");
    const questions = answerQuestions(page);
    const table = page.getByRole("table", { name: "Vaults" });
    const row = (name: string) => table.getByRole("row").filter({ hasText: name });
    await row("Research notes").waitFor();
    await expect.poll(() => row("Research notes").getByRole("link", { name: "Ada Lovelace" }).getAttribute("href")).toBe("/admin/users/u-ada");
    await expect.poll(() => row("Team handbook").getByRole("link", { name: "Acme Corp" }).getAttribute("href")).toBe("/admin/workspaces/w-acme");
    await expect.poll(() => row("Old drafts").textContent()).toMatch(/in the trashpurged on/);

    const until = new Intl.DateTimeFormat("en", { dateStyle: "medium" }).format(new Date(Date.now() + 30 * 86_400_000));
    questions.answer = false;
    await row("Research notes").getByRole("button", { name: "Move to trash" }).click();
    await expect.poll(() => questions.asked).toEqual([
      `Move “Research notes” to the trash? Its owner can no longer open it; it can be restored until ${until}.`,
    ]);
    expect(calls(run, "DELETE", /^\/v1\/admin\/vaults\//)).toEqual([]);

    questions.answer = true;
    await row("Research notes").getByRole("button", { name: "Move to trash" }).click();
    await row("Research notes").getByRole("button", { name: "Restore" }).waitFor();
    await expect.poll(() => row("Research notes").textContent()).toContain(`purged on ${until}`);
    expect(calls(run, "DELETE", /^\/v1\/admin\/vaults\//).map((c) => c.path)).toEqual(["/v1/admin/vaults/v-research"]);
    await page.screenshot({ path: screenshotPath("admin-vaults") });

    await row("Old drafts").getByRole("button", { name: "Restore" }).click();
    await row("Old drafts").getByRole("button", { name: "Move to trash" }).waitFor();
    expect(questions.asked).toHaveLength(2);
    expect(calls(run, "POST", /\/restore$/).map((c) => c.path)).toEqual(["/v1/admin/vaults/v-old/restore"]);

    refuseNext(run, "DELETE", "/v1/admin/vaults/v-handbook", 409, "conflict", "This vault is already in the trash.");
    await row("Team handbook").getByRole("button", { name: "Move to trash" }).click();
    await page.getByRole("alert").filter({ hasText: "This vault is already in the trash." }).waitFor();
    await expect.poll(() => row("Team handbook").getByRole("button", { name: "Move to trash" }).isEnabled()).toBe(true);

    await page.getByLabel("Show").selectOption({ label: "In the trash" });
    await expect.poll(() => table.getByRole("row").count()).toBe(2);
    await expect.poll(() => row("Research notes").count()).toBe(1);
    expect(calls(run, "GET", "/v1/admin/vaults").at(-1)!.query).toEqual({ limit: "50", state: "trash" });

    await page.getByRole("tab", { name: "Staff log" }).click();
    const log = page.getByRole("table", { name: "Staff log" });
    await expect.poll(() => log.getByRole("row").nth(1).textContent()).toMatch(/sam@korvel\.testadmin\.vault\.restorevault_id: v-old · name: Old drafts · ip: 127\.0\.0\.1$/);
  });

  it("recounts storage and shows the count, and a failed recount says why", async () => {
    const { page } = await openAs(run, SAM, "/admin/storage");
    await expect.poll(() => page.getByRole("group", { name: "Stored (encrypted)" }).textContent()).toMatch(/^Stored \(encrypted\)1 kBCounted May 1, 2024/);
    await expect.poll(() => page.getByRole("group", { name: "File versions (plain size)" }).textContent()).toBe("File versions (plain size)4 kB7 versions");

    refuseNext(run, "POST", "/v1/admin/storage/recount", 503, "busy", "A count is already running.");
    await page.getByRole("button", { name: "Recount now" }).click();
    await page.getByRole("alert").filter({ hasText: "A count is already running." }).waitFor();

    await page.getByRole("button", { name: "Recount now" }).click();
    await page.getByRole("status").filter({ hasText: "Recounted 3 owners." }).waitFor();
    await expect.poll(() => page.getByRole("alert").count()).toBe(0);
    const top = page.getByRole("table", { name: "Largest owners" });
    await expect.poll(() => top.getByRole("row").allTextContents()).toEqual(["OwnerStorage", "Ada Lovelace5.1 MB", "Acme Corp2 kB", "Bob10 byte"]);
    await expect.poll(() => page.getByRole("group", { name: "Owners storing files" }).textContent()).toBe("Owners storing files3");
    await page.screenshot({ path: screenshotPath("admin-storage") });
  });

  it("shows the staff log newest first with who did what", async () => {
    const { page } = await openAs(run, SAM, "/admin/log");
    await page.getByRole("heading", { name: "Staff log" }).waitFor();
    await page.getByText("Every change made in this console, newest first.").waitFor();
    const log = page.getByRole("table", { name: "Staff log" });
    await log.getByRole("row").nth(2).waitFor();
    const rows = await log.getByRole("row").allTextContents();
    expect(rows.slice(1).map((r) => r.replace(/^[A-Z][a-z]{2} \d{1,2}, \d{4}, \d{1,2}:\d{2}\s[AP]M/, ""))).toEqual([
      "—admin.storage.recountowners: 3",
      "sam@korvel.testadmin.user.unlockuser_id: u-ada · email: ada@example.com · ip: 198.51.100.4",
    ]);
    await expect.poll(() => log.getByRole("link", { name: "sam@korvel.test" }).getAttribute("href")).toBe("/admin/users/u-sam");
    expect(pathOf(page)).toBe("/admin/log");
  });
});
