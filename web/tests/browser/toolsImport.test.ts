// The import dialog in chromium against the test server: a folder and a zip through the platform's
// pickers, the plan with its skipped files, writing into the vault (and on to the server), a
// damaged zip and a zip bomb refused, and the dialog held open while files are written.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { strToU8, zipSync } from "fflate";
import { PEOPLE, openDialog, openTools, pageErrors, serverNote, shot, syncNow, toolsRun, vaultText, TEAM } from "./toolsPage";

const run = toolsRun();
const scratch = mkdtempSync(join(tmpdir(), "korvel-import-src-"));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

function folder(name: string, files: Record<string, string | Uint8Array>): string {
  const root = join(scratch, name);
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(join(root, path, ".."), { recursive: true });
    writeFileSync(join(root, path), content);
  }
  return root;
}

function zipAt(name: string, files: Record<string, Uint8Array>): string {
  const path = join(scratch, name);
  writeFileSync(path, zipSync(files));
  return path;
}

const serverPaths = () => (run.api.server.vaultData(TEAM).treeAt(run.api.server.vaultData(TEAM).seq) as { path: string }[]).map((f) => f.path);

describe("import", () => {
  it("imports a Notion folder into a folder of a vault that has notes, numbering a taken name, and lists what it skipped", async () => {
    serverNote(run, TEAM, "Notion Export/Plan.md", "already here");
    const { page, errors } = await openTools(run, PEOPLE.max);
    await openDialog(page, { kind: "import" });
    const dialog = page.getByRole("dialog", { name: "Import notes" });
    await dialog.getByText("Files are imported when").waitFor();
    await dialog.getByText("they are not system or trash files (.DS_Store, .git, .trash)").waitFor();
    await shot(page, "import-rules");

    const source = folder("Notion Export", {
      "Plan 0123456789abcdef0123456789abcdef.md": "See [Goals](Goals%2089abcdef0123456789abcdef01234567.md)",
      "Goals 89abcdef0123456789abcdef01234567.md": "# Goals",
      "photo.png": new Uint8Array([1, 2, 3]),
      ".DS_Store": "x",
    });
    await dialog.getByLabel("Folder to import").setInputFiles(source);
    await dialog.getByText("Notion Export: Notion export with 2 notes and 0 canvases. 2 will be skipped.").waitFor();
    const into = dialog.getByRole("textbox", { name: "Import into folder" });
    await expect.poll(() => into.inputValue()).toBe("Notion Export");
    await dialog.getByText("2 skipped").click();
    await dialog.getByText("Notion Export/photo.png: not a note (.md) or canvas (.canvas)").waitFor();
    await dialog.getByText("Notion Export/.DS_Store: not synced (system or trash file)").waitFor();
    await shot(page, "import-plan");

    await dialog.getByRole("button", { name: "Import 2 files" }).click();
    await dialog.getByText("Imported 2 notes and 0 canvases. They are syncing now.").waitFor();
    await shot(page, "import-done");
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });

    expect(await vaultText(page, "Notion Export/Plan.md")).toBe("already here");
    expect(await vaultText(page, "Notion Export/Plan 2.md")).toBe("See [Goals](Goals.md)");
    await syncNow(page);
    expect(serverPaths()).toEqual(expect.arrayContaining(["Notion Export/Plan 2.md", "Notion Export/Goals.md"]));
    expect(pageErrors(errors)).toEqual([]);
  });

  it("reads a zip, proposes its name without the extension, and allows no import of a plan without files", async () => {
    serverNote(run, TEAM, "Existing.md", "x");
    const { page } = await openTools(run, PEOPLE.max);
    await openDialog(page, { kind: "import" });
    const dialog = page.getByRole("dialog", { name: "Import notes" });
    await dialog.getByLabel("Zip file to import").setInputFiles(zipAt("Export.ZIP", { "Export/a.png": new Uint8Array(10), "Export/b.pdf": new Uint8Array(10) }));
    await dialog.getByText("Export.ZIP: Markdown files with 0 notes and 0 canvases. 2 will be skipped.").waitFor();
    await expect.poll(() => dialog.getByRole("textbox", { name: "Import into folder" }).inputValue()).toBe("Export");
    await expect.poll(() => dialog.getByRole("button", { name: "Import 0 files" }).isDisabled()).toBe(true);

    // A new choice replaces the plan.
    await dialog.getByLabel("Zip file to import").setInputFiles(zipAt("Canvas.zip", { "Board.canvas": strToU8("{}"), "Note.md": strToU8("n") }));
    await dialog.getByText("Canvas.zip: Markdown files with 1 note and 1 canvas.").waitFor();
    await dialog.getByRole("textbox", { name: "Import into folder" }).fill("Imported/Here");
    await dialog.getByRole("button", { name: "Import 2 files" }).click();
    await dialog.getByText("Imported 1 notes and 1 canvases. They are syncing now.").waitFor();
    expect(await vaultText(page, "Imported/Here/Board.canvas")).toBe("{}");
  });

  it("imports the notes of a zip whose entries sit under ./ with their text, and lists entries under ../ as skipped", async () => {
    const { page, errors } = await openTools(run, PEOPLE.max);
    await openDialog(page, { kind: "import" });
    const dialog = page.getByRole("dialog", { name: "Import notes" });
    await dialog.getByLabel("Zip file to import").setInputFiles(
      zipAt("Dotted.zip", { "./Ideas.md": strToU8("# Ideas"), "./Plans/2026.md": strToU8("plans"), "../evil.md": strToU8("x"), "..\\worse.md": strToU8("y") }),
    );
    await dialog.getByText("Dotted.zip: Markdown files with 2 notes and 0 canvases. 2 will be skipped.").waitFor();
    await dialog.getByText("2 skipped").click();
    await dialog.getByText("../evil.md: name not allowed in a vault").waitFor();
    await dialog.getByText("..\\worse.md: name not allowed in a vault").waitFor();
    await dialog.getByRole("textbox", { name: "Import into folder" }).fill("");
    await dialog.getByRole("button", { name: "Import 2 files" }).click();
    await dialog.getByText("Imported 2 notes and 0 canvases. They are syncing now.").waitFor();
    expect([await vaultText(page, "Ideas.md"), await vaultText(page, "Plans/2026.md")]).toEqual(["# Ideas", "plans"]);
    await syncNow(page);
    expect(serverPaths().filter((p) => /evil|worse/.test(p))).toEqual([]);
    expect(pageErrors(errors)).toEqual([]);
  });

  it("imports a note's bytes as they are in the zip, a UTF-8 byte order mark included", async () => {
    const withMark = new Uint8Array([0xef, 0xbb, 0xbf, ...strToU8("# Marked\nsaved by a Windows editor\n")]);
    const { page, errors } = await openTools(run, PEOPLE.max);
    await openDialog(page, { kind: "import" });
    const dialog = page.getByRole("dialog", { name: "Import notes" });
    await dialog.getByLabel("Zip file to import").setInputFiles(zipAt("Marked.zip", { "Marked.md": withMark, "Plain.md": strToU8("plain") }));
    await dialog.getByText("Marked.zip: Markdown files with 2 notes and 0 canvases.").waitFor();
    await dialog.getByRole("textbox", { name: "Import into folder" }).fill("");
    await dialog.getByRole("button", { name: "Import 2 files" }).click();
    await dialog.getByText("Imported 2 notes and 0 canvases. They are syncing now.").waitFor();
    await syncNow(page);
    const vault = run.api.server.vaultData(TEAM);
    const onServer = (path: string) => {
      const file = (vault.treeAt(vault.seq) as { path: string; blob_hash: string }[]).find((f) => f.path === path);
      return file && new Uint8Array(vault.blobs.get(file.blob_hash) as Uint8Array);
    };
    expect(onServer("Marked.md")).toEqual(withMark);
    expect(onServer("Plain.md")).toEqual(strToU8("plain"));
    expect(pageErrors(errors)).toEqual([]);
  });

  it.each([
    ["a zip bomb", () => zipAt("bomb.zip", { "notes/huge.md": new Uint8Array(64 * 1024 * 1024) }), "Could not read bomb.zip: “notes/huge.md” unpacks to more than 100 times its packed size, which no note does"],
    ["a damaged zip", () => { const p = join(scratch, "broken.zip"); writeFileSync(p, "PK\u0003\u0004 not really a zip"); return p; }, "Could not read broken.zip: the zip is damaged or is not a zip file"],
  ])("refuses %s with a clear message and stays open for another choice", async (_name, make, message) => {
    const { page, errors } = await openTools(run, PEOPLE.max);
    await openDialog(page, { kind: "import" });
    const dialog = page.getByRole("dialog", { name: "Import notes" });
    await dialog.getByLabel("Zip file to import").setInputFiles(make());
    await dialog.getByRole("alert").getByText(message).waitFor();
    await shot(page, `import-refused-${_name.replace(/ /g, "-")}`);
    await expect.poll(() => dialog.getByRole("button", { name: "Choose a .zip…" }).isEnabled()).toBe(true);
    expect(await page.evaluate(() => window.toolsFixture.controller!.session.store.get().paths)).toEqual([]);
    expect(pageErrors(errors)).toEqual([]);
  });

  it("cannot be closed while files are written", async () => {
    const { page } = await openTools(run, PEOPLE.max);
    await openDialog(page, { kind: "import" });
    const dialog = page.getByRole("dialog", { name: "Import notes" });
    const files = Object.fromEntries(Array.from({ length: 120 }, (_, i) => [`n${String(i).padStart(3, "0")}.md`, `note ${i}`]));
    await dialog.getByLabel("Folder to import").setInputFiles(folder("Many", files));
    await dialog.getByText("Many: Markdown files with 120 notes and 0 canvases.").waitFor();
    // The import draws its progress every 25 files; holding the next frames keeps it there, mid-way.
    await page.evaluate(() => {
      const held: FrameRequestCallback[] = [];
      const real = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (cb) => (held.push(cb), 0);
      (window as unknown as { release: () => void }).release = () => {
        window.requestAnimationFrame = real;
        for (const cb of held.splice(0)) real(cb);
      };
    });
    await dialog.getByRole("button", { name: "Import 120 files" }).click();
    const progress = dialog.getByRole("progressbar", { name: "Import progress" });
    await progress.waitFor();
    await expect.poll(() => progress.getAttribute("value")).toBe("25");
    await expect.poll(() => dialog.getByRole("button", { name: "Cancel" }).isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 5);
    await dialog.getByRole("button", { name: "Close" }).click({ force: true });
    await shot(page, "import-progress");
    await expect.poll(() => progress.isVisible()).toBe(true);
    await page.evaluate(() => (window as unknown as { release: () => void }).release());
    await dialog.getByText("Imported 120 notes and 0 canvases. They are syncing now.").waitFor();
    expect(await page.evaluate(() => window.toolsFixture.controller!.session.store.get().paths.length)).toBe(120);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });
});
