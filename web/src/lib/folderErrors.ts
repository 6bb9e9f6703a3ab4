// How the failures of a vault folder on this computer read for a person: in plain words, with the
// folder's path, and without the system's error number the program gives with its reason.
import { isNotFound, systemReason } from "../platform/nativeVault";
import { errorMessage } from "./api";
import { t } from "./messages";

/** Why the vault in a folder cannot be opened. */
export function folderErrorText(path: string, error: unknown): string {
  if (isNotFound(error)) return t("panels.workspace.folderMissing", { path });
  return t("panels.workspace.folderUnreadable", { path, reason: systemReason(errorMessage(error)) });
}

/** Why a save into a vault folder failed, worded to follow "Not saved:". */
export function folderSaveErrorText(path: string, error: unknown): string {
  return isNotFound(error) ? t("panels.workspace.saveFolderMissing", { path }) : systemReason(errorMessage(error));
}
