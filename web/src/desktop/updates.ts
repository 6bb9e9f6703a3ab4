// Checking for new versions of the desktop program: shortly after launch and then daily unless
// automatic updates are off, and at once from the app menu or the settings. A copy that cannot
// replace itself (one not installed with the install script, such as a build run in place) offers
// the download page instead of installing.
import { t } from "../lib/messages";
import { ask, tell } from "../platform/dialogs";
import { getAppSettings } from "../platform/commands";
import { appVersion, checkUpdate, downloadAndInstall, openUrl, restartApp, updateInstallForm } from "../platform/shell";
import { downloadUrl } from "../lib/config";
import { errorMessage } from "../lib/api";

export const FIRST_CHECK_MS = 10_000;
export const CHECK_EVERY_MS = 24 * 60 * 60 * 1000;

/** Whether this copy of the program installs its updates itself. */
export const installsUpdates = async (): Promise<boolean> => (await updateInstallForm()).canInstall;

let busy = false;

export async function checkForUpdates(manual: boolean): Promise<void> {
  // A check while another runs is a no-op, without a message.
  if (busy) return;
  busy = true;
  try {
    if (!manual && !(await getAppSettings()).autoUpdate) return;
    const update = await checkUpdate();
    if (!update) {
      if (manual) await tell(t("notices.desktop.upToDate", { version: await appVersion() }));
      return;
    }
    if (!(await installsUpdates())) {
      if (await ask(t("notices.desktop.updateReadyDownload", { version: update.version }))) await openUrl(downloadUrl());
      return;
    }
    if (!(await ask(t("notices.desktop.updateReady", { version: update.version })))) return;
    await downloadAndInstall();
    await restartApp();
  } catch (error) {
    if (manual) await tell(t("notices.desktop.updateFailed", { error: errorMessage(error) }));
  } finally {
    busy = false;
  }
}

/** The timed checks: once 10 seconds after start, then every 24 hours from start. */
export function startUpdateChecks(development: boolean = import.meta.env.DEV): void {
  // Development builds have no update feed.
  if (development) return;
  setTimeout(() => void checkForUpdates(false), FIRST_CHECK_MS);
  setInterval(() => void checkForUpdates(false), CHECK_EVERY_MS);
}
