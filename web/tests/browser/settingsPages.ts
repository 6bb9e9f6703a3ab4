// Shared pieces of the settings page's browser tests: opening a section signed in, confirming a
// step-up, and the page's own errors (the refusals the tests provoke are logged by the browser as
// failed resources and are not errors of the page).
import type { Page } from "playwright-core";
import { openPage, screenshotPath, signIn, type AccountRun } from "./accountPages";

export async function openSettings(run: AccountRun, who: { email: string; password: string }, section: string): Promise<{ page: Page; errors: string[] }> {
  const opened = await openPage(run.context, run.stack.web.url + "/login");
  await signIn(opened.page, run.stack, who, `/login?redirect=${encodeURIComponent("/settings/" + section)}`);
  await opened.page.waitForURL((u) => u.pathname === "/settings/" + section);
  await opened.page.locator('[data-page="settings"]').waitFor();
  return opened;
}

export async function confirmStepUp(page: Page, password: string): Promise<void> {
  await page.getByText("Confirm it is you to continue.").waitFor();
  await page.getByLabel("Current password").fill(password);
  await page.getByRole("button", { name: "Confirm" }).click();
}

export const scriptErrors = (errors: string[]): string[] => errors.filter((e) => !e.startsWith("console: Failed to load resource"));

export const pageHeading = (page: Page) => page.getByRole("heading", { level: 1 });

/** A screenshot tall enough for the whole section (the page scrolls inside the frame, not the window). */
export async function shoot(page: Page, name: string, height = 1400): Promise<void> {
  const size = page.viewportSize() ?? { width: 1280, height: 720 };
  await page.setViewportSize({ width: size.width, height });
  await page.screenshot({ path: screenshotPath(name) });
  await page.setViewportSize(size);
}
