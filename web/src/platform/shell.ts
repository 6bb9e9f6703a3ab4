// The desktop shell's own services that pages may call ("plugin:<service>|<command>"): the opener,
// the launch links, the program's version, the update check, restart, window moves and system
// notifications. What each window may call is the shell's permission table.
import { invoke } from "./bridge";

/** A newer release offered by the update feed, its signature already checked by the shell. */
export interface AvailableUpdate {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

/** Hands an https or mail address to the system's browser or mail program. */
export const openUrl = (url: string) => invoke<void>("plugin:opener|open_url", { url });
/** The korvel:// links the program was started with (none: null). */
export const launchLinks = () => invoke<string[] | null>("plugin:deep-link|get_current");
export const appVersion = () => invoke<string>("plugin:app|version");
export const checkUpdate = () => invoke<AvailableUpdate | null>("plugin:updater|check");
export const downloadAndInstall = () => invoke<void>("plugin:updater|download_and_install");
/** Whether this copy of the program replaces itself with updates; when not, why. */
export interface InstallForm {
  canInstall: boolean;
  reason: string | null;
}
export const updateInstallForm = () => invoke<InstallForm>("plugin:updater|can_install");
/** Sent while an update downloads: bytes so far and the whole size (0 while unknown). */
export const UPDATE_PROGRESS_EVENT = "korvel://update-progress";
export interface UpdateProgress {
  received: number;
  total: number;
}
export const restartApp = () => invoke<void>("plugin:process|restart");
export const startDragging = () => invoke<void>("plugin:window|start_dragging");
export const toggleMaximize = () => invoke<void>("plugin:window|internal_toggle_maximize");
export const setWindowTitle = (value: string) => invoke<void>("plugin:window|set_title", { value });
export const notificationGranted = () => invoke<boolean>("plugin:notification|is_permission_granted");
export const requestNotificationPermission = () => invoke<string>("plugin:notification|request_permission");
export const notify = (title: string, body: string) =>
  invoke<void>("plugin:notification|notify", { options: { title, body } });

/**
 * What the desktop window asks before it closes for good: the page answers true to let it close,
 * false to stay open. The shell calls `window.korvelMayClose`; with no question set the window closes.
 */
export function setCloseQuestion(ask: (() => Promise<boolean>) | null): void {
  const target = globalThis as { korvelMayClose?: () => Promise<boolean> };
  if (ask) target.korvelMayClose = ask;
  else delete target.korvelMayClose;
}
