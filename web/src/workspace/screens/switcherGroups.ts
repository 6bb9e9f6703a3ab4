// The vault switcher's menu as data: the person's vaults grouped by owner, and which one is open.
import type { Vault } from "@korvel/sync";
import { t } from "../../lib/messages";
import type { Workspace } from "../../lib/queries";

/** The vault on screen: a server vault, or a folder on this computer. */
export interface CurrentVault {
  kind: "synced" | "local";
  id: string;
}

export interface SwitcherEntry {
  /** "local:" + folder id, or "synced:" + account vault id. */
  value: string;
  name: string;
}

export interface SwitcherGroup {
  key: string;
  label: string;
  entries: SwitcherEntry[];
}

export interface FolderVault {
  id: string;
  name: string;
  remoteId: string | null;
}

/** Lists that could not load (offline, signed out) are simply undefined and left out. */
export interface SwitcherSources {
  vaults?: readonly Vault[];
  workspaces?: readonly Workspace[];
  folders?: readonly FolderVault[];
}

const synced = (v: Vault): SwitcherEntry => ({ value: `synced:${v.id}`, name: v.name });

export function switcherGroups({ vaults, workspaces, folders }: SwitcherSources): SwitcherGroup[] {
  const live = (vaults ?? []).filter((v) => !v.deleted_at);
  const liveIds = new Set(live.map((v) => v.id));
  const groups: SwitcherGroup[] = [
    {
      key: "local",
      label: t("panels.vaultSwitcher.local"),
      // A folder linked to a listed account vault is that vault, listed once under its owner.
      entries: (folders ?? [])
        .filter((f) => f.remoteId === null || !liveIds.has(f.remoteId))
        .map((f) => ({ value: `local:${f.id}`, name: f.name })),
    },
    { key: "personal", label: t("shell.personal"), entries: live.filter((v) => !v.workspace_id).map(synced) },
    ...(workspaces ?? []).map((ws) => ({
      key: `workspace:${ws.id}`,
      label: ws.name,
      entries: live.filter((v) => v.workspace_id === ws.id).map(synced),
    })),
  ];
  return groups.filter((g) => g.entries.length > 0);
}

/** The entry of the open vault: a folder linked to a listed account vault selects that vault. */
export function selectedValue(current: CurrentVault, { vaults, folders }: SwitcherSources): string {
  if (current.kind === "local") {
    const remoteId = folders?.find((f) => f.id === current.id)?.remoteId;
    if (remoteId && (vaults ?? []).some((v) => v.id === remoteId && !v.deleted_at)) return `synced:${remoteId}`;
  }
  return `${current.kind}:${current.id}`;
}
