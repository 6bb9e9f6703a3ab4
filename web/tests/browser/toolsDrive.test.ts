// Google Drive in the workspace, in chromium against the test server: the insert dialog with Google's
// picker (played by a script served in place of Google's), the links it writes, the Drive panel,
// and the dialog's refusals.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { PEOPLE, TEAM, openDialog, openTools, pageErrors, serverNote, shot, toolsRun, toolsState, vaultText } from "./toolsPage";

const GOOGLE_API = "https://apis.google.com/js/api.js";

const run = toolsRun(() =>
  toolsState({
    drive: {
      connections: [
        { user_id: PEOPLE.max.id, google_account: "max.g@gmail.com", state: "ok" },
        { user_id: PEOPLE.gus.id, google_account: "gus.g@gmail.com", state: "ok" },
        { user_id: PEOPLE.olive.id, google_account: "olive.g@gmail.com", state: "revoked" },
      ],
      files: [
        { id: "doc-q3", title: "Q3 [draft]", url: "https://docs.google.com/document/d/doc-q3", icon_url: "http://drive-thirdparty.example/doc.png" },
        { id: "sheet-b", title: "Budget", url: "https://docs.google.com/spreadsheets/d/sheet-b", icon_url: "https://drive-thirdparty.example/sheet.png" },
      ],
    },
  }),
);

/** Google's picker as far as the page uses it: it hands back what the test put in window.__pick (null: cancelled). */
const FAKE_PICKER = `
window.gapi = { load(module, options) { setTimeout(module === "picker" ? options.callback : options.onerror, 0); } };
window.google = { picker: {
  Feature: { MULTISELECT_ENABLED: "multiselect" }, Response: { ACTION: "action", DOCUMENTS: "docs" },
  Action: { PICKED: "picked", CANCEL: "cancel" }, Document: { ID: "id" },
  DocsView: class { setIncludeFolders(v) { this.folders = v; return this; } },
  PickerBuilder: class {
    constructor() { this.seen = { features: [] }; }
    addView(view) { this.seen.folders = view.folders; return this; }
    enableFeature(f) { this.seen.features.push(f); return this; }
    setOAuthToken(t) { this.seen.token = t; return this; }
    setDeveloperKey(k) { this.seen.key = k; return this; }
    setAppId(a) { this.seen.app = a; return this; }
    setCallback(cb) { this.cb = cb; return this; }
    build() {
      const self = this;
      return { setVisible() {
        window.__pickerSeen = self.seen;
        const pick = window.__pick;
        setTimeout(() => self.cb(pick === null ? { action: "cancel" } : { action: "picked", docs: pick.map((id) => ({ id })) }), 0);
      } };
    }
  },
} };`;

async function withPicker(page: Page, pick: string[] | null): Promise<void> {
  await page.route(GOOGLE_API, (route) => route.fulfill({ contentType: "text/javascript", body: FAKE_PICKER }));
  await page.evaluate((p) => ((window as unknown as { __pick: string[] | null }).__pick = p), pick);
}

const insertDialog = (page: Page) => page.getByRole("dialog", { name: "Insert from Google Drive" });

describe("inserting from Google Drive", () => {
  it("adds the picked files to the vault, links them at the cursor, and lists them in the Drive panel", async () => {
    serverNote(run, TEAM, "Plan.md", "Files:\n");
    const { page, errors } = await openTools(run, PEOPLE.max, TEAM, { open: "Plan.md" });
    const editor = page.getByRole("textbox", { name: "Plan" });
    await editor.click();
    await page.keyboard.press("Control+End");
    await withPicker(page, ["doc-q3", "sheet-b"]);
    await openDialog(page, { kind: "drive" });
    const dialog = insertDialog(page);
    await dialog.getByText("Everyone who can read this vault can read the files you add, through your Google account (max.g@gmail.com). Korvel reads them from Google when asked and keeps no copy.").waitFor();
    await shot(page, "drive-insert");
    await dialog.getByRole("button", { name: "Choose files" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await vaultText(page, "Plan.md")).toBe(
      "Files:\n[Q3 \\[draft\\]](https://docs.google.com/document/d/doc-q3)\n[Budget](https://docs.google.com/spreadsheets/d/sheet-b)",
    );
    const seen = await page.evaluate(() => (window as unknown as { __pickerSeen: Record<string, unknown> }).__pickerSeen);
    expect(seen).toMatchObject({ folders: false, features: ["multiselect"], key: "test-api-key", app: "123456789", token: expect.stringMatching(/^ya29\./) });

    const panel = page.getByRole("region", { name: "Drive" }).getByRole("list", { name: "Google Drive" });
    const q3 = panel.getByRole("listitem").filter({ hasText: "Q3 [draft]" });
    const budget = panel.getByRole("listitem").filter({ hasText: "Budget" });
    // An icon over plain HTTP is not shown; the generic file icon stands in.
    await expect.poll(() => q3.locator("img").count()).toBe(0);
    await expect.poll(() => budget.locator("img").getAttribute("src")).toBe("https://drive-thirdparty.example/sheet.png");
    await expect.poll(() => q3.getByRole("link", { name: "Q3 [draft]" }).getAttribute("href")).toBe("https://docs.google.com/document/d/doc-q3");
    await q3.getByRole("button", { name: "Plan" }).waitFor();
    await shot(page, "drive-panel");
    await q3.getByRole("button", { name: "Remove Q3 [draft]" }).click();
    await q3.waitFor({ state: "detached" });
    expect(run.api.server.areas.drive.refs.map((r: { drive_file_id: string }) => r.drive_file_id)).toEqual(["sheet-b"]);
    expect(pageErrors(errors)).toEqual([]);
  });

  it("adds and inserts nothing when the picker is cancelled", async () => {
    serverNote(run, TEAM, "Plan.md", "unchanged");
    const { page } = await openTools(run, PEOPLE.max, TEAM, { open: "Plan.md" });
    await withPicker(page, null);
    await openDialog(page, { kind: "drive" });
    await insertDialog(page).getByRole("button", { name: "Choose files" }).click();
    await insertDialog(page).waitFor({ state: "detached" });
    expect(await vaultText(page, "Plan.md")).toBe("unchanged");
    expect(run.api.server.areas.drive.refs).toEqual([]);
    await page.getByRole("region", { name: "Drive" }).getByText("No Drive files in this vault yet. Open a note, then choose Tools › Insert from Google Drive in the left sidebar.").waitFor();
  });

  it("says when Google's picker does not load, and loads it afresh the next time", async () => {
    const { page } = await openTools(run, PEOPLE.max, TEAM);
    await page.route(GOOGLE_API, (route) => route.abort());
    await openDialog(page, { kind: "drive" });
    const dialog = insertDialog(page);
    await dialog.getByRole("button", { name: "Choose files" }).click();
    await dialog.getByRole("alert").getByText("Google's file picker did not load").waitFor();
    await page.unroute(GOOGLE_API);
    await withPicker(page, null);
    await dialog.getByRole("button", { name: "Choose files" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  it.each([
    ["a person without a connection", PEOPLE.ada, "Connect your Google account first."],
    ["a connection Google revoked", PEOPLE.olive, "Google no longer accepts this connection (it was removed in your Google account). Connect again to read Drive files."],
  ])("asks %s to connect", async (_what, who, text) => {
    const { page } = await openTools(run, who, TEAM);
    await openDialog(page, { kind: "drive" });
    await insertDialog(page).getByText(text).waitFor();
    await insertDialog(page).getByRole("button", { name: "Connect Google Drive" }).waitFor();
  });

  it("says when Drive is not set up on the server", async () => {
    run.api.server.areas.drive.available = false;
    const { page } = await openTools(run, PEOPLE.max, TEAM);
    await openDialog(page, { kind: "drive" });
    await insertDialog(page).getByText("Google Drive is not set up on this server yet.").waitFor();
    await expect.poll(() => insertDialog(page).getByRole("button").allTextContents()).toEqual([""]);
  });

  it("shows a guest's refusal and adds nothing", async () => {
    const { page } = await openTools(run, PEOPLE.gus, TEAM);
    await withPicker(page, ["doc-q3"]);
    await openDialog(page, { kind: "drive" });
    await insertDialog(page).getByRole("button", { name: "Choose files" }).click();
    await insertDialog(page).getByRole("alert").getByText("You can read this vault but not change its Drive files.").waitFor();
    await shot(page, "drive-refused");
    expect(run.api.server.areas.drive.refs).toEqual([]);
  });
});
