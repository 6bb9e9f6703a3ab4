// What a notification says and where it leads; the sidebar list and the desktop's system
// notifications word them alike.
import { t } from "../../lib/messages";
import { noteSlug } from "../../lib/noteSlug";
import type { Notification } from "../../lib/queries";
import type { Vault } from "@korvel/sync";

export interface Description {
  /** What was done ("shared the note"). */
  action: string;
  /** To what (a path, a vault, a team); shown in medium weight. */
  target: string;
  /** The small line under it (a vault or workspace name); empty when none. */
  context: string;
}

export function actorName(n: Notification): string {
  return n.actor_name || n.actor_email || t("notifications.someone");
}

export function describe(n: Notification): Description {
  switch (n.kind) {
    case "team_added":
      return { action: t("notifications.addedYouToTeam"), target: n.group_name ?? "", context: n.workspace_name ?? "" };
    case "shared":
      if (!n.path) return { action: t("notifications.sharedVault"), target: n.vault_name ?? "", context: "" };
      return {
        action: t(n.folder ? "notifications.sharedFolder" : "notifications.sharedNote"),
        target: n.path,
        context: n.vault_name ?? "",
      };
    case "resolved":
      return { action: t("notifications.resolvedIn"), target: n.path ?? "", context: n.vault_name ?? "" };
    case "mention":
      return { action: t("notifications.mentionedYouIn"), target: n.path ?? "", context: n.vault_name ?? "" };
    default:
      return { action: t("notifications.repliedIn"), target: n.path ?? "", context: n.vault_name ?? "" };
  }
}

export type NotificationTarget =
  | { to: "/w/$workspaceId"; params: { workspaceId: string } }
  | { to: "/shared/$vaultId/$fileId"; params: { vaultId: string; fileId: string } }
  | { to: "/vault/$vaultId/$"; params: { vaultId: string; _splat: string } };

/**
 * Where pressing a notification leads, or nothing. A note shared from someone else's vault opens on
 * the shared-note page; without a cached vault list every vault counts as the person's own.
 */
export function notificationTarget(n: Notification, vaults: readonly Vault[] | undefined): NotificationTarget | undefined {
  if (n.kind === "team_added") {
    return n.workspace_id ? { to: "/w/$workspaceId", params: { workspaceId: n.workspace_id } } : undefined;
  }
  if (!n.vault_id) return undefined;
  const own = vaults === undefined || vaults.some((v) => v.id === n.vault_id);
  if (n.kind === "shared" && n.file_id && !own) {
    return { to: "/shared/$vaultId/$fileId", params: { vaultId: n.vault_id, fileId: n.file_id } };
  }
  const aboutNote = n.kind !== "shared" || (!!n.file_id && !n.folder);
  const splat = aboutNote && n.path ? noteSlug(n.path) : "";
  return { to: "/vault/$vaultId/$", params: { vaultId: n.vault_id, _splat: splat } };
}
