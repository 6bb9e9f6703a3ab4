// The vault tools reached as a person reaches them in the web build: the Tools menu's import, the
// note header's Share button, the Info tab of the right sidebar, and the account's Shopify stores in
// the integration settings.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { strToU8, zipSync } from "fflate";
import type { Page } from "playwright-core";
import { accountRun, openPage, signIn } from "./accountPages";
import { scriptErrors, shoot } from "./settingsPages";
import { MINE, PEOPLE, TEAM, toolsState } from "./toolsPage";

const run = accountRun(() =>
  toolsState({
    shopify: {
      stores: [
        { shop_domain: "zed.myshopify.com", shop_name: "Zed Goods", owner_type: "user", owner_email: PEOPLE.olive.email, connected: true, connected_at: "2024-05-02T10:00:00Z", vault_id: MINE },
        { shop_domain: "gone.myshopify.com", shop_name: "Gone Shop", owner_type: "user", owner_email: PEOPLE.olive.email, status: "redacted", connected: false, vault_id: MINE },
        { shop_domain: "acme.myshopify.com", shop_name: "Acme Store", owner_type: "workspace", owner_id: "w1", status: "uninstalled", connected: false },
        { shop_domain: "bee.myshopify.com", shop_name: "Bee Supplies", owner_type: "user", owner_email: PEOPLE.olive.email, connected: true },
      ],
    },
  }),
);
const scratch = mkdtempSync(join(tmpdir(), "korvel-tools-ws-"));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

async function openVault(who: { email: string; password: string }, vault: string, note = ""): Promise<{ page: Page; errors: string[] }> {
  const opened = await openPage(run.context, run.stack.web.url + "/login");
  await signIn(opened.page, run.stack, who);
  await opened.page.waitForURL((u) => u.pathname === "/");
  await opened.page.goto(`${run.stack.web.url}/vault/${vault}/${note}`);
  await opened.page.getByRole("tree", { name: "Files" }).waitFor();
  return opened;
}

/**
 * Opens the Tools menu as a pointer does (it opens on hover) and chooses an item. The vault page may
 * still move its sidebar while it settles, which can take the row out from under the pointer and
 * close the menu, so the pointer comes back to it until the item shows.
 */
async function chooseTool(page: Page, name: string): Promise<void> {
  const item = page.getByRole("menu").getByRole("menuitem", { name });
  for (let attempt = 0; ; attempt++) {
    await page.getByRole("button", { name: "Tools" }).hover();
    try {
      await item.waitFor({ timeout: 5_000 });
      break;
    } catch (error) {
      if (attempt === 2) throw error;
      await page.mouse.move(0, 0);
    }
  }
  await item.click();
}

describe("the vault page", () => {
  it("imports a zip from the Tools menu, and the notes show in the file tree", async () => {
    run.stack.api.server.serverWrite({ vault_id: MINE, path: "Welcome.md", content: "hi" });
    const { page, errors } = await openVault(PEOPLE.olive, MINE);
    await chooseTool(page, "Import notes");
    const dialog = page.getByRole("dialog", { name: "Import notes" });
    const zip = join(scratch, "Garden.zip");
    writeFileSync(zip, zipSync({ "Garden/Roses.md": strToU8("# Roses"), "Garden/Tulips.md": strToU8("# Tulips") }));
    await dialog.getByLabel("Zip file to import").setInputFiles(zip);
    await dialog.getByRole("button", { name: "Import 2 files" }).click();
    await dialog.getByRole("button", { name: "Done" }).click();
    const tree = page.getByRole("tree", { name: "Files" });
    await tree.getByRole("treeitem", { name: "Garden" }).waitFor();
    await shoot(page, "tools-workspace-import", 800);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("shares a note of a personal vault from the note's Share button", async () => {
    run.stack.api.server.serverWrite({ vault_id: MINE, path: "Plan.md", content: "# Plan" });
    const { page } = await openVault(PEOPLE.olive, MINE, "Plan");
    await page.getByRole("button", { name: "Share", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Share “Plan”" });
    await dialog.getByRole("combobox", { name: "Email address" }).fill("friend@example.com");
    await dialog.getByRole("button", { name: "Invite" }).click();
    await dialog.getByRole("list", { name: "People with access" }).getByText("friend@example.com").waitFor();
    await shoot(page, "tools-workspace-share", 800);
  });

  it("shows the open note's details in the Info tab and manages its access from there", async () => {
    run.stack.api.server.serverWrite({ vault_id: TEAM, path: "Handbook.md", content: "# Handbook" });
    const { page, errors } = await openVault(PEOPLE.ada, TEAM, "Handbook");
    await page.getByRole("tab", { name: "Info" }).click();
    const details = page.getByRole("tabpanel");
    await details.getByText("Top of the vault").waitFor();
    await details.getByRole("list", { name: "Who can open it" }).getByText("Olive Owner · Owner").waitFor();
    await shoot(page, "tools-workspace-info", 800);
    await details.getByRole("button", { name: "Manage access…" }).click();
    await page.getByRole("dialog", { name: "Access to Handbook" }).getByRole("button", { name: "Limit access" }).waitFor();
    expect(scriptErrors(errors)).toEqual([]);
  });
});

describe("the Shopify stores in the integration settings", () => {
  it("lists connected stores first with their state, opens a store's vault, and disconnects after asking", async () => {
    const opened = await openPage(run.context, run.stack.web.url + "/login");
    const { page } = opened;
    await signIn(page, run.stack, PEOPLE.olive, `/login?redirect=${encodeURIComponent("/settings/integrations")}`);
    const stores = page.getByRole("list", { name: "Shopify stores" });
    await stores.waitFor();
    const rows = stores.getByRole("listitem");
    const names = await rows.evaluateAll((items) => items.map((li) => li.querySelector(".kv-tools-item__text > span")!.textContent!.replace(/\s+/g, " ").trim()));
    expect(names).toEqual(["Bee Supplies Connected", "Zed Goods Connected", "Acme Store App uninstalled", "Gone Shop Removed"]);
    const zed = rows.filter({ hasText: "Zed Goods" });
    await zed.getByText("zed.myshopify.com · Connected May 2, 2024").waitFor();
    await rows.filter({ hasText: "Acme Store" }).getByText("acme.myshopify.com · Workspace").waitFor();
    // A removed store's vault is not offered, even when it has one.
    await expect.poll(() => rows.filter({ hasText: "Gone Shop" }).getByRole("link", { name: "Open vault" }).count()).toBe(0);
    await page.getByRole("list", { name: "Shopify stores" }).scrollIntoViewIfNeeded();
    await shoot(page, "tools-shopify-stores", 1600);

    const asked: string[] = [];
    page.once("dialog", (d) => {
      asked.push(d.message());
      void d.dismiss();
    });
    await zed.getByRole("button", { name: "Disconnect" }).click();
    await expect.poll(() => asked).toEqual(["Disconnect Zed Goods? It stops syncing. Its vault and notes stay where they are."]);
    expect(run.stack.api.server.areas.shopify.stores.find((s: { shop_domain: string }) => s.shop_domain === "zed.myshopify.com").connected).toBe(true);
    page.once("dialog", (d) => void d.accept());
    await zed.getByRole("button", { name: "Disconnect" }).click();
    await zed.getByText("Not connected").waitFor();
    await zed.getByRole("link", { name: "Open vault" }).click();
    await page.waitForURL((u) => u.pathname.startsWith(`/vault/${MINE}`));
  });

  it("offers the app when no store is connected", async () => {
    run.stack.api.server.areas.shopify.stores = [];
    const { page } = await openPage(run.context, run.stack.web.url + "/login");
    await signIn(page, run.stack, PEOPLE.olive, `/login?redirect=${encodeURIComponent("/settings/integrations")}`);
    await page.getByText("No Shopify stores are connected.").waitFor();
    await expect.poll(() => page.getByRole("link", { name: "Get Korvel for Shopify" }).getAttribute("target")).toBe("_blank");
  });
});
