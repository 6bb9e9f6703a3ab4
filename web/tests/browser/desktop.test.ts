import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import {
  DESKTOP_CSP, DESKTOP_DIST, installNativeFake, launchBrowser, SCREENSHOT_DIR, serveDir, watchErrors,
  type NativeCall, type StaticServer,
} from "./harness";
import { fakeApi, type FakeApi } from "./fakeApi";

let browser: Browser;
let server: StaticServer;
let api: FakeApi;

beforeAll(async () => {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  browser = await launchBrowser();
  api = fakeApi();
  server = await serveDir(DESKTOP_DIST, {
    csp: DESKTOP_CSP,
    api: (req, res, body) => api.handler(req, res, body),
  });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface Native {
  secret: string | null;
  calls: NativeCall[];
}

async function open(hash: string, secret: string | null = null): Promise<{ page: Page; native: Native; errors: string[] }> {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = watchErrors(page);
  const native: Native = { secret, calls: [] };
  native.calls = await installNativeFake(page, (command, args) => {
    const a = args as Record<string, unknown>;
    switch (command) {
      case "secret_get":
        return native.secret;
      case "secret_set":
        native.secret = String(a.value);
        return null;
      case "secret_delete":
        native.secret = null;
        return null;
      case "plugin:deep-link|get_current":
        return null;
      case "plugin:window|set_theme":
        return null;
      case "local_vault_pick":
        return { id: "0b7c6c1e-6f43-4a55-9a43-3f5b1c2d9e01", name: "Picked", path: "/tmp/p", remoteId: null, managed: false };
      default:
        throw `Command ${command} not found`;
    }
  });
  await page.goto(server.url + "/index.html" + hash);
  await page.locator("main").first().waitFor();
  return { page, native, errors };
}

/** Waits until the page shows the named page (on-demand pages arrive a moment after the address). */
const showsPage = (page: Page, name: string) => page.locator(`[data-page="${name}"]`).waitFor({ timeout: 10_000 });
const hashOf = (page: Page) => decodeURIComponent(new URL(page.url()).hash);

describe("desktop build", () => {
  it("starts on the local vaults page without an account, under the desktop policy", async () => {
    const { page, native, errors } = await open("");
    await page.waitForURL((u) => u.hash === "#/local");
    await showsPage(page, "local");
    await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute("data-desktop"))).toBe("true");
    expect(native.calls.map((c) => c.command)).toContain("secret_get");
    expect(api.log.filter((l) => l.endsWith("/v1/auth/refresh"))).toEqual([]);
    // The window's frame follows the page's theme ("system": no value).
    expect(native.calls).toContainEqual({ command: "plugin:window|set_theme", args: { value: null } });
    // The web view's own context menu stays only where text can be edited or is selected.
    const prevented = await page.evaluate(() => {
      const input = document.createElement("input");
      document.body.appendChild(input);
      const fire = (el: Element) => {
        const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
        el.dispatchEvent(e);
        return e.defaultPrevented;
      };
      return { page: fire(document.querySelector("main")!), input: fire(input) };
    });
    expect(prevented).toEqual({ page: true, input: false });
    await page.screenshot({ path: join(SCREENSHOT_DIR, "desktop-local.png") });
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("loads the interface's own faces from its own files under the desktop policy", async () => {
    const { page, errors } = await open("");
    await showsPage(page, "local");
    const loaded = await page.evaluate(async () => {
      const out: Record<string, number> = {};
      for (const family of ["Inter Variable", "Geist", "Geist Mono"]) {
        for (const style of ["16px", "600 16px", "italic 16px", "italic 600 16px"]) {
          const faces = await document.fonts.load(`${style} "${family}"`, "Korvel");
          out[`${style} ${family}`] = faces.filter((face) => face.status === "loaded").length;
        }
      }
      return out;
    });
    // Inter is one variable face with no italic of its own: italic text takes it, slanted.
    expect(loaded).toEqual({
      "16px Inter Variable": 1, "600 16px Inter Variable": 1, "italic 16px Inter Variable": 1, "italic 600 16px Inter Variable": 1,
      "16px Geist": 1, "600 16px Geist": 1, "italic 16px Geist": 1, "italic 600 16px Geist": 1,
      "16px Geist Mono": 1, "600 16px Geist Mono": 1, "italic 16px Geist Mono": 1, "italic 600 16px Geist Mono": 1,
    });
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("opens the settings without an account and guards the account pages", async () => {
    const { page } = await open("#/settings/appearance");
    await showsPage(page, "settings");
    await page.evaluate(() => (location.hash = "#/vault/v1/Notes/Idea"));
    await page.waitForURL((u) => u.hash.startsWith("#/login"));
    expect(hashOf(page)).toBe("#/login?redirect=/vault/v1/Notes/Idea");
    await page.context().close();
  });

  it("routes native menu items into the interface", async () => {
    const { page } = await open("");
    await page.waitForURL((u) => u.hash === "#/local");
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent("korvel-event", { detail: { event: "korvel://menu", payload: "settings" } })),
    );
    await page.waitForURL((u) => u.hash === "#/settings");
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent("korvel-event", { detail: { event: "korvel://menu", payload: "open-vault" } })),
    );
    await page.waitForURL((u) => u.hash === "#/local/0b7c6c1e-6f43-4a55-9a43-3f5b1c2d9e01");
    await showsPage(page, "local-vault");
    await page.context().close();
  });

  it("draws the about window alone, without a session", async () => {
    const { page, native } = await open("#/about");
    await showsPage(page, "about");
    expect(native.calls.map((c) => c.command)).not.toContain("secret_get");
    await page.context().close();
  });
});
