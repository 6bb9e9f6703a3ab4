// The vault tools' pages in the web build against the test server: Google Drive's settings part and
// the page Google's consent returns to, and the page the Korvel app in Shopify sends a merchant to.
// Codes that arrive in the address leave it, and the history, once read.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { accountRun, openPage, pathOf, signIn } from "./accountPages";
import { scriptErrors, shoot } from "./settingsPages";
import { PEOPLE, toolsState } from "./toolsPage";

const run = accountRun(() =>
  toolsState({
    shopify: {
      links: [
        { code: "tea-code", shop_domain: "tea.myshopify.com", shop_name: "Tea Shop", connected_to: "Other Co" },
        { code: "used-code", shop_domain: "old.myshopify.com", shop_name: "Old Shop", used: true },
      ],
    },
  }),
);

async function signedIn(who: { email: string; password: string }, path: string): Promise<{ page: Page; errors: string[] }> {
  const opened = await openPage(run.context, run.stack.web.url + "/login");
  await signIn(opened.page, run.stack, who, `/login?redirect=${encodeURIComponent(path)}`);
  await opened.page.waitForURL((u) => u.pathname === path.split("?")[0]);
  return opened;
}

describe("Google Drive settings and the consent return", () => {
  it("connects through Google's consent page, comes back to the settings with the code gone, and disconnects", async () => {
    const { page, errors } = await signedIn(PEOPLE.max, "/settings/drive");
    await page.getByText("Link Drive files into notes. Korvel sees only the files you choose.").waitFor();
    await page.getByRole("button", { name: "Connect Google Drive" }).click();
    await page.getByText("Connected as max@example.com.").waitFor();
    expect(pathOf(page)).toBe("/settings/drive");
    await shoot(page, "tools-drive-settings", 760);
    await page.getByRole("button", { name: "Disconnect" }).click();
    await page.getByRole("button", { name: "Connect Google Drive" }).waitFor();
    expect(run.stack.api.server.areas.drive.connections).toEqual([]);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("replaces a stored return path that would leave the site by the Drive settings", async () => {
    const { page } = await signedIn(PEOPLE.max, "/settings/drive");
    await page.addInitScript(() => {
      if (location.pathname === "/drive/callback") sessionStorage.setItem("korvel.driveReturn", "//elsewhere.example/steal");
    });
    await page.getByRole("button", { name: "Connect Google Drive" }).click();
    await page.getByText("Connected as max@example.com.").waitFor();
    expect(new URL(page.url()).origin).toBe(run.stack.web.url);
    expect(pathOf(page)).toBe("/settings/drive");
  });

  it("tells when Google did not connect, and takes the answer out of the address", async () => {
    const { page } = await signedIn(PEOPLE.max, "/settings/drive");
    await page.goto(`${run.stack.web.url}/drive/callback?error=access_denied&state=s1`);
    await page.getByRole("alert").getByText("Google Drive was not connected.").waitFor();
    expect(pathOf(page)).toBe("/drive/callback");
    await page.getByRole("link", { name: "Back to settings" }).click();
    await page.waitForURL((u) => u.pathname === "/settings/drive");
  });

  it("shows a failed finish as its error", async () => {
    const { page } = await signedIn(PEOPLE.max, "/settings/drive");
    await page.goto(`${run.stack.web.url}/drive/callback?code=made-up&state=also-made-up`);
    await page.getByRole("alert").getByText("This Google sign-in expired. Try again.").waitFor();
    expect(pathOf(page)).toBe("/drive/callback");
    // The address with the code was replaced in the history, not added after it.
    await page.goBack();
    await page.goForward();
    expect(pathOf(page)).toBe("/drive/callback");
  });

  it("hands a connection started in the phone app back to the app, signed out, without finishing it here", async () => {
    const { page } = await openPage(run.context, "about:blank");
    await page.goto(`${run.stack.web.url}/drive/callback?code=c-1&state=app.s-1`);
    // The page hands itself to the app's link, which a headless browser never finishes opening; so
    // the page is read directly rather than through actions that wait for navigations to end.
    const read = () => page.evaluate(() => ({ text: document.body.innerText, link: document.querySelector("a[href^='korvel:']")?.getAttribute("href") }));
    await expect.poll(async () => (await read()).text).toContain("Going back to the Korvel app to finish.");
    expect((await read()).link).toBe("korvel://drive-callback?code=c-1&state=app.s-1");
    expect((await read()).text).toContain("Open Korvel");
    expect(run.stack.api.server.areas.drive.finishes).toBe(0);
  });
});

describe("connecting a Shopify store", () => {
  it("previews the store, preselects the person's own account, and connects it to a workspace they run", async () => {
    const { page, errors } = await signedIn(PEOPLE.ada, "/connect/shopify?code=tea-code");
    await page.getByRole("heading", { name: "Connect a Shopify store" }).waitFor();
    await page.getByText("tea.myshopify.com").waitFor();
    // The one-time code left the address as soon as it was read.
    expect(pathOf(page)).toBe("/connect/shopify");
    await page.getByText("This store is connected to Other Co now. Connecting it here moves it; the old vault stays where it is.").waitFor();
    const mine = page.getByRole("radio", { name: "Your account · Ada Admin" });
    const acme = page.getByRole("radio", { name: "Acme · Workspace" });
    expect([await mine.isChecked(), await acme.isChecked()]).toEqual([true, false]);
    await page.getByText("The store's catalog will be imported into a new vault, \"Tea Shop (Shopify)\", owned by the account you choose.").waitFor();
    await shoot(page, "tools-shopify-connect", 760);
    await acme.check();
    await page.getByRole("button", { name: "Connect" }).click();
    await page.getByRole("heading", { name: "Store connected" }).waitFor();
    await page.getByText("Connected. You can close this tab and go back to Shopify.").waitFor();
    const vault = (run.stack.api.server.state.vaults as { id: string; name: string; workspace_id?: string }[]).find((v) => v.name === "Tea Shop (Shopify)")!;
    expect(vault.workspace_id).toBe("w1");
    await expect.poll(() => page.getByRole("link", { name: "Open the vault" }).getAttribute("href")).toMatch(new RegExp(`^/vault/${vault.id}/?$`));
    expect(scriptErrors(errors)).toEqual([]);
  });

  it.each([
    ["/connect/shopify", "This link is missing its code. Start again from the Korvel app in Shopify."],
    ["/connect/shopify?code=nope", "This link has expired or was already used. Start again from the Korvel app in Shopify."],
    ["/connect/shopify?code=used-code", "This link has expired or was already used. Start again from the Korvel app in Shopify."],
  ])("cannot connect from %s", async (path, text) => {
    const { page } = await signedIn(PEOPLE.ada, path);
    await page.getByRole("heading", { name: "Can't connect this store" }).waitFor();
    await page.getByRole("alert").getByText(text).waitFor();
  });

  it("keeps Connect off for good once the link turns out to be used, and shows an owner refusal with Connect still on", async () => {
    const { page } = await signedIn(PEOPLE.ada, "/connect/shopify?code=tea-code");
    await page.getByRole("radio", { name: "Acme · Workspace" }).check();
    // Ada stops being an admin of Acme after the page showed the choices.
    const acme = (run.stack.api.server.areas.workspaces.list as { id: string; members: { user_id?: string; role: string }[] }[])[0]!;
    acme.members.find((m) => m.user_id === PEOPLE.ada.id)!.role = "member";
    const connect = page.getByRole("button", { name: "Connect" });
    await connect.click();
    await page.getByRole("alert").getByText("You can't connect a store to that account. Choose your own account or a workspace you administer.").waitFor();
    await expect.poll(() => connect.isEnabled()).toBe(true);

    run.stack.api.server.areas.shopify.links[0].used = true;
    await page.getByRole("radio", { name: "Your account · Ada Admin" }).check();
    await connect.click();
    await page.getByRole("alert").getByText("This link has expired or was already used. Start again from the Korvel app in Shopify.").waitFor();
    await expect.poll(() => connect.isDisabled()).toBe(true);
    await shoot(page, "tools-shopify-dead-link", 760);
  });
});
