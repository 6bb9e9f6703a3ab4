// The settings page's appearance and hotkeys in the web build: every control writes its preference at
// once; the hotkey recorder takes any press but a modifier alone and lets go of the keyboard.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { accountRun, requests } from "./accountPages";
import { openSettings, scriptErrors, shoot } from "./settingsPages";

const ADA = { email: "ada@example.com", password: "correct horse battery", name: "Ada Lovelace" };
const run = accountRun(() => structuredClone({ users: [ADA] }));

const stored = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem("korvel.preferences") ?? "{}") as Record<string, unknown>);

describe("appearance", () => {
  it("writes every choice at once, applies it to the page and carries the synced ones to the account", async () => {
    const { page, errors } = await openSettings(run, ADA, "appearance");
    await page.getByText("Theme, font, text size, line width, and live preview follow you to every device you sign in on.", { exact: false }).waitFor();
    await shoot(page, "settings-appearance");

    await page.getByLabel("Theme").selectOption({ label: "Dark" });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    await page.getByLabel("Note font").selectOption({ label: "Monospace" });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.editorFont)).toBe("mono");

    const size = page.getByRole("slider");
    await expect.poll(() => page.getByLabel("Text size: 15 px").count()).toBe(1);
    await size.focus();
    await size.press("End");
    await page.getByText("Text size: 24 px").waitFor();
    await expect.poll(() => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--kv-editor-font-size"))).toBe("24px");

    const fullWidth = page.getByRole("switch", { name: "Full width" });
    await expect.poll(() => fullWidth.getAttribute("aria-checked")).toBe("false");
    await fullWidth.click();
    await page.getByRole("switch", { name: "Vim key bindings" }).click();
    expect(await stored(page)).toMatchObject({ theme: "dark", editorFont: "mono", fontSize: 24, readableWidth: false, vim: true });
    await page.getByText("Only on this device.").waitFor();

    // The synced fields reach the account; vim stays on this device.
    await expect.poll(() => run.stack.api.server.areas.preferences.byUser.get(run.stack.api.server.state.users[0].id)?.readable_width, { timeout: 5_000 }).toBe(false);
    const saved = run.stack.api.server.areas.preferences.byUser.get(run.stack.api.server.state.users[0].id);
    expect(saved).toMatchObject({ theme: "dark", editor_font: "mono", font_size: 24 });
    expect(requests(run.stack, "PUT", "/v1/me/preferences").every((r) => !r.body.includes("vim"))).toBe(true);
    await shoot(page, "settings-appearance-dark");
    expect(scriptErrors(errors)).toEqual([]);
  });
});

describe("hotkeys", () => {
  const row = (page: Page, title: string) => page.getByRole("list", { name: "Hotkeys" }).getByRole("listitem").filter({ hasText: title });

  it("records a combination that then belongs to one command, and a reset brings the built-in one back", async () => {
    const { page, errors } = await openSettings(run, ADA, "hotkeys");
    await page.getByText("Shortcuts for commands on this device. Every command is also in the command palette or the Tools menu.").waitFor();
    await row(page, "Open command palette").getByText("Ctrl+P").waitFor();
    await shoot(page, "settings-hotkeys");

    await page.getByRole("button", { name: "Set shortcut for Open quick switcher" }).click();
    await row(page, "Open quick switcher").getByText("Press keys… (Esc cancels)").waitFor();
    await page.keyboard.press("Control+KeyP");
    await row(page, "Open quick switcher").getByText("Ctrl+P").waitFor();
    // The palette lost its built-in shortcut and now has an entry of its own (empty), so it can be reset.
    await expect.poll(() => row(page, "Open command palette").locator("kbd").count()).toBe(0);
    expect((await stored(page)).hotkeys).toEqual({ "command-palette": "", "quick-switcher": "Mod+P" });
    await shoot(page, "settings-hotkeys-recorded");

    await page.getByRole("button", { name: "Reset shortcut for Open command palette" }).click();
    await row(page, "Open command palette").getByText("Ctrl+P").waitFor();
    await row(page, "Open quick switcher").getByText("Ctrl+P").waitFor();
    expect((await stored(page)).hotkeys).toEqual({ "quick-switcher": "Mod+P" });

    // Shift, then Escape: nothing changes.
    await page.getByRole("button", { name: "Set shortcut for New folder" }).click();
    await row(page, "New folder").getByText("Press keys… (Esc cancels)").waitFor();
    await page.keyboard.press("Shift");
    await page.keyboard.press("Escape");
    await expect.poll(() => row(page, "New folder").getByText("Press keys…", { exact: false }).count()).toBe(0);
    expect((await stored(page)).hotkeys).toEqual({ "quick-switcher": "Mod+P" });

    const editor = page.getByRole("list", { name: "Editor shortcuts" });
    await editor.getByText("Ctrl+Z / Ctrl+Shift+Z").waitFor();
    await expect.poll(() => editor.getByRole("listitem").count()).toBe(9);
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("records a press without Mod or Alt as it is, once the modifiers pressed alone are past", async () => {
    const { page, errors } = await openSettings(run, ADA, "hotkeys");
    const presses: [keys: string, combo: string][] = [
      ["F5", "F5"],
      ["Enter", "Enter"],
      ["Shift+KeyA", "Shift+A"],
      ["KeyQ", "Q"],
      ["Space", "Space"],
    ];
    for (const [keys, combo] of presses) {
      await page.getByRole("button", { name: "Set shortcut for New folder", exact: true }).click();
      await row(page, "New folder").getByText("Press keys… (Esc cancels)").waitFor();
      await page.keyboard.press("Shift");
      await page.keyboard.press("Alt");
      await page.keyboard.press(keys);
      await row(page, "New folder").locator("kbd").getByText(combo, { exact: true }).waitFor();
      await expect.poll(() => row(page, "New folder").getByText("Press keys…", { exact: false }).count()).toBe(0);
      expect((await stored(page)).hotkeys).toEqual({ "new-folder": combo });
    }
    expect(scriptErrors(errors)).toEqual([]);
  });

  it("lets go of the keyboard when the section closes while recording", async () => {
    const { page } = await openSettings(run, ADA, "hotkeys");
    await page.getByRole("button", { name: "Set shortcut for New note", exact: true }).click();
    await page.getByText("Press keys… (Esc cancels)").waitFor();
    await page.getByRole("link", { name: "Profile" }).click();
    const name = page.getByRole("textbox", { name: "Name" });
    await name.fill("");
    await name.pressSequentially("Ada K");
    await expect.poll(() => name.inputValue()).toBe("Ada K");
    expect((await stored(page)).hotkeys ?? {}).toEqual({});
  });
});
