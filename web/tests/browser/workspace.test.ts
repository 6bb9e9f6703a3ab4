// The workspace's list dialogs and file dialogs in real chromium, driven by keyboard as a person
// would: the quick switcher, the command palette, the template picker, rename, new folder and delete,
// with focus going back where it was. A small test page built here mounts the controller over a
// memory vault with a text area in place of the note editor; nothing ships.
import { beforeEach, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { SCREENSHOT_DIR, watchErrors } from "./harness";
import { fixtureRun } from "./fixturePages";
import type { DialogState } from "../../src/workspace/controller";

const run = fixtureRun("workspace");
let page: Page;
let errors: string[];

beforeEach(async () => {
  await page?.context().close();
  const context = await run.browser.newContext({ viewport: { width: 900, height: 640 } });
  page = await context.newPage();
  page.setDefaultTimeout(10_000);
  errors = watchErrors(page);
  await page.goto(run.site.url + "/");
  await page.waitForFunction(() => window.workspaceFixture.controller?.session.store.get().status === "ready");
});

const shot = (name: string) => page.screenshot({ path: join(SCREENSHOT_DIR, `workspace-${name}.png`) });
const paths = () => page.evaluate(() => window.workspaceFixture.controller!.session.store.get().paths);
const active = () => page.evaluate(() => window.workspaceFixture.controller!.layout.get().panes.find((p) => p.id === window.workspaceFixture.controller!.layout.get().activePane)!.active);
const focusedLabel = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName);
const openDialog = (dialog: DialogState) => page.evaluate((d) => window.workspaceFixture.controller!.openDialog(d), dialog);

/** Opens a note and puts the focus in its text, as a person working in it would have. */
async function inNote(path: string, title: string) {
  await page.evaluate((p) => window.workspaceFixture.controller!.open(p), path);
  await page.getByRole("textbox", { name: title }).click();
}

describe("quick switcher", () => {
  it("finds a note by keyboard, opens it, and gives the focus back to the note", async () => {
    await inNote("Ideas.md", "Ideas");
    await page.keyboard.press("Control+o");
    const field = page.getByRole("combobox", { name: "Quick switcher" });
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await expect.poll(() => field.getAttribute("placeholder")).toBe("Find or create a note…");
    await page.keyboard.type("plan");
    const options = page.getByRole("listbox", { name: "Quick switcher" }).getByRole("option");
    // Archive/2024/Plan.md wins: the p of "Projects" breaks the other's run in the file name.
    await expect.poll(() => options.allTextContents()).toEqual(["PlanArchive/2024", "PlanProjects", "Create note “plan”Shift+Enter"]);
    await expect.poll(() => options.nth(0).getAttribute("aria-selected")).toBe("true");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    // The highlight stops at the last item and is the field's active descendant.
    const last = options.nth(2);
    await expect.poll(() => last.getAttribute("aria-selected")).toBe("true");
    await expect.poll(() => field.getAttribute("aria-activedescendant")).toBe(await last.getAttribute("id"));
    await page.keyboard.press("ArrowUp");
    await shot("switcher");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    expect(await active()).toBe("Projects/Plan.md");
    await expect.poll(focusedLabel).toBe("Plan");
    expect(errors).toEqual([]);
  });

  it("creates a note from the typed name, and Shift+Enter numbers a taken one", async () => {
    await page.getByRole("button", { name: "Open…" }).click();
    await page.keyboard.type("Brand new");
    await page.getByRole("option", { name: /Create note “Brand new”/ }).click();
    await expect.poll(active).toBe("Brand new.md");
    await expect.poll(focusedLabel).toBe("Brand new");

    await page.keyboard.press("Control+o");
    await page.keyboard.type("Ideas");
    await page.keyboard.press("Shift+Enter");
    await expect.poll(active).toBe("Ideas 2.md");
    // Chosen on purpose, so written at once.
    await expect.poll(() => page.evaluate(() => window.workspaceFixture.controller!.session.syncNow().then(() => window.workspaceFixture.fs.has("Ideas 2.md")))).toBe(true);
  });

  it("lists the vault for a blank query, and Escape closes it with focus back on the button that opened it", async () => {
    const opener = page.getByRole("button", { name: "Open…" });
    await opener.click();
    await page.keyboard.type("zzzz");
    await expect.poll(() => page.getByRole("option").allTextContents()).toEqual(["Create note “zzzz”Shift+Enter"]);
    await page.getByRole("combobox", { name: "Quick switcher" }).fill("   ");
    await expect.poll(() => page.getByRole("option").count()).toBe(10);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    await expect.poll(() => opener.evaluate((el) => el === document.activeElement)).toBe(true);
  });
});

describe("command palette", () => {
  it("runs a command by keyboard, shows shortcut hints, and ignores its own shortcut while open", async () => {
    await inNote("Ideas.md", "Ideas");
    await page.keyboard.press("Control+p");
    const field = page.getByRole("combobox", { name: "Command palette" });
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    const options = page.getByRole("option");
    expect((await options.allTextContents()).slice(0, 4)).toEqual(["New note", "New folder", "Open command palette", "Open quick switcher"].map((s, i) => s + ["", "", "Ctrl+P", "Ctrl+O"][i]));
    // "Close pane" needs a second pane; tools never show here.
    await expect.poll(() => page.getByRole("option", { name: "Close pane" }).count()).toBe(0);
    await expect.poll(() => page.getByRole("option", { name: /Import notes/ }).count()).toBe(0);
    await page.keyboard.press("Control+p");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(1);
    await page.keyboard.type("split");
    await shot("palette");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByTestId("panes").textContent()).toBe("2");
    await expect.poll(focusedLabel).toBe("Ideas");

    await page.keyboard.press("Control+p");
    await page.keyboard.type("close pane");
    await page.getByRole("option", { name: "Close pane" }).hover();
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByTestId("panes").textContent()).toBe("1");
    await page.keyboard.press("Control+p");
    await page.keyboard.type("qqqq");
    await expect.poll(() => page.getByText("No matching commands.").isVisible()).toBe(true);
    expect(errors).toEqual([]);
  });
});

describe("template picker", () => {
  it("says how to make templates when there are none, and inserts a chosen one at the cursor", async () => {
    await openDialog({ kind: "template", mode: "new", folder: "" });
    await expect.poll(() => page.getByRole("combobox", { name: "New note from template" }).getAttribute("placeholder")).toBe("Find a template…");
    await expect.poll(() => page.getByText("No templates yet. Save a note as a template from its ⋯ menu.").isVisible()).toBe(true);
    await page.keyboard.press("Escape");

    await page.evaluate(() => window.workspaceFixture.controller!.saveAsTemplate("Projects/Plan.md"));
    await inNote("Ideas.md", "Ideas");
    await page.keyboard.press("End");
    // A tool: the Tools menu opens it, never the command palette.
    await openDialog({ kind: "template", mode: "insert", folder: "" });
    const picker = page.getByRole("combobox", { name: "Insert template" });
    await expect.poll(() => picker.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByRole("textbox", { name: "Ideas" }).inputValue()).toBe("See [[Plan]].\n# Plan\n\nShip it.\n");
    await expect.poll(focusedLabel).toBe("Ideas");
  });
});

describe("file dialogs", () => {
  it("renames a note: the name starts selected, a refused name shows under the field, then the note moves", async () => {
    await inNote("Meeting notes.md", "Meeting notes");
    await page.keyboard.press("Control+p");
    await page.keyboard.type("rename current");
    await page.keyboard.press("Enter");
    const name = page.getByRole("textbox", { name: "Name" });
    await expect.poll(() => name.evaluate((el) => el === document.activeElement)).toBe(true);
    await expect.poll(() => page.getByRole("dialog", { name: "Rename note" }).isVisible()).toBe(true);
    expect(await name.evaluate((el: HTMLInputElement) => [el.selectionStart, el.selectionEnd])).toEqual([0, "Meeting notes".length]);
    await page.keyboard.type("a:b");
    await page.keyboard.press("Enter");
    const refusal = 'A name can\'t contain any of these characters: / \\ : * ? " < > | # ^ [ ]';
    await expect.poll(() => page.getByText(refusal).isVisible()).toBe(true);
    await expect.poll(() => name.getAttribute("aria-invalid")).toBe("true");
    await shot("rename-refused");
    await name.fill("Projects");
    await expect.poll(() => page.getByText(refusal).count()).toBe(0);
    await page.getByRole("button", { name: "Rename" }).click();
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    expect(await paths()).toContain("Projects.md");
    // Opened from the palette, the dialog has no opener to go back to: the note takes the focus.
    await expect.poll(focusedLabel).toBe("Projects");
  });

  it("renames a folder to a clashing name with the controller's message", async () => {
    await openDialog({ kind: "rename", path: "Solo", folder: true });
    const name = page.getByRole("textbox", { name: "Name" });
    await expect.poll(() => name.inputValue()).toBe("Solo");
    await name.fill("Single");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByText("“Single” already has a file of that name.").isVisible()).toBe(true);
    await name.fill("Alone");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    expect(await paths()).toContain("Alone/only.md");
  });

  it("makes a new folder through its first note, refusing clashes and slashes", async () => {
    await openDialog({ kind: "new-folder", parent: "Archive" });
    const dialog = page.getByRole("dialog", { name: "New folder" });
    await expect.poll(() => dialog.getByText("Inside Archive. It starts with one untitled note.").isVisible()).toBe(true);
    const name = page.getByRole("textbox", { name: "Name" });
    await name.fill("old");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByText("There is already a folder with this name.").isVisible()).toBe(true);
    await name.fill("A/B");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByText(/A name can't contain any of these characters/).isVisible()).toBe(true);
    await name.fill("..");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByText("“Archive/..” can't be created: it is not a valid path in this vault.").isVisible()).toBe(true);
    await shot("new-folder");
    await name.fill("  Plans ");
    await page.getByRole("button", { name: "Create" }).click();
    await expect.poll(active).toBe("Archive/Plans/Untitled.md");
    await page.evaluate(() => window.workspaceFixture.controller!.session.syncNow());
    expect(await page.evaluate(() => window.workspaceFixture.fs.has("Archive/Plans/Untitled.md"))).toBe(true);
  });

  it("asks before deleting, Cancel first; a folder's description counts its files", async () => {
    await openDialog({ kind: "delete", path: "Solo", folder: true });
    await expect.poll(() => page.getByRole("dialog", { name: "Delete folder “Solo”?" }).isVisible()).toBe(true);
    await expect.poll(() => page.getByText("This moves 1 file to the trash, where you can restore it.").isVisible()).toBe(true);
    await expect.poll(focusedLabel).toBe("BUTTON");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    expect(await paths()).toContain("Solo/only.md");

    await openDialog({ kind: "delete", path: "Archive/Old", folder: true });
    await expect.poll(() => page.getByText("This moves 3 files to the trash, where you can restore them.").isVisible()).toBe(true);
    await shot("delete-folder");
    await page.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    expect((await paths()).filter((p) => p.startsWith("Archive/Old/"))).toEqual([]);

    await inNote("Ideas.md", "Ideas");
    await page.keyboard.press("Control+p");
    await page.keyboard.type("delete current");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByRole("dialog", { name: "Delete “Ideas”?" }).isVisible()).toBe(true);
    await expect.poll(() => page.getByText("This moves the note to the trash, where you can restore it.").isVisible()).toBe(true);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await expect.poll(paths).not.toContain("Ideas.md");
    expect(errors).toEqual([]);
  });

  it("promises version history only where a server keeps it, and the trash elsewhere", async () => {
    // The description of the delete dialog of a folder of 3 files, of 1 file, and of a note.
    const descriptions = async () => {
      const texts: string[] = [];
      for (const dialog of [{ kind: "delete", path: "Archive/Old", folder: true }, { kind: "delete", path: "Single", folder: true }, { kind: "delete", path: "Ideas.md", folder: false }] as const) {
        await openDialog(dialog);
        // What a screen reader reads as the dialog's description.
        const described = () => page.getByRole("dialog").evaluate((d) => document.getElementById(d.getAttribute("aria-describedby") ?? "")?.textContent ?? null);
        await expect.poll(described).not.toBeNull();
        texts.push((await described())!);
        await page.keyboard.press("Escape");
        await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
      }
      return texts;
    };
    expect(await descriptions()).toEqual([
      "This moves 3 files to the trash, where you can restore them.",
      "This moves 1 file to the trash, where you can restore it.",
      "This moves the note to the trash, where you can restore it.",
    ]);

    await page.goto(run.site.url + "/?server");
    await page.waitForFunction(() => window.workspaceFixture.controller?.remote === true);
    // Signed out, the vault never reads its copy: the same notes, made in the session.
    await page.evaluate(() => {
      for (const path of ["Archive/Old/one.md", "Archive/Old/two.md", "Archive/Old/three.md", "Single/only.md", "Ideas.md"]) window.workspaceFixture.controller!.session.create(path, "");
    });
    expect(await descriptions()).toEqual([
      "This deletes 3 files on every device. Earlier versions stay in version history.",
      "This deletes 1 file on every device. Earlier versions stay in version history.",
      "This deletes the note on every device. Earlier versions stay in version history.",
    ]);
    expect(errors).toEqual([]);
  });
});

describe("the page in development mode", () => {
  it("opens the vault once although React mounts everything twice", async () => {
    expect(await page.evaluate(() => window.workspaceFixture.opens)).toBe(1);
  });
});
