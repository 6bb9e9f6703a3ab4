// The right-click menu of a vault's row in the vault lists: rename, manage who can open a workspace
// vault, and delete. A workspace guest only reads and comments, so gets no menu at all.
import { useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import type { Vault } from "@korvel/sync";
import { Icon } from "@korvel/ui";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from "../frame/ContextMenu";
import { t } from "../../lib/messages";
import { workspacesQuery } from "../../lib/queries";
import { VaultAccessDialog } from "./VaultAccessDialog";
import { DeleteVaultDialog, RenameVaultDialog } from "./VaultDialogs";
import "./vaults.css";

type Open = "rename" | "access" | "delete" | null;

export function VaultMenu({ vault, children }: { vault: Vault; children: ReactNode }) {
  const workspaceId = typeof vault.workspace_id === "string" && vault.workspace_id !== "" ? vault.workspace_id : null;
  const workspaces = useQuery({ ...workspacesQuery, enabled: workspaceId !== null });
  const [open, setOpen] = useState<Open>(null);
  const role = workspaceId === null ? null : workspaces.data?.find((w) => w.id === workspaceId)?.role;
  // Until the role is known a workspace vault's row keeps the ordinary menu.
  const menu = workspaceId === null || (role !== undefined && role !== "guest");
  const close = () => setOpen(null);
  return (
    <>
      {menu ? (
        <ContextMenu>
          <ContextMenuTrigger asChild>{children}</ContextMenuTrigger>
          <ContextMenuContent>
            <ContextMenuItem icon={<Icon name="edit" />} onSelect={() => setOpen("rename")}>
              {t("vaultMenu.rename")}
            </ContextMenuItem>
            {workspaceId !== null && (
              <ContextMenuItem icon={<Icon name="users" />} onSelect={() => setOpen("access")}>
                {t("access.info.manage")}
              </ContextMenuItem>
            )}
            <ContextMenuSeparator />
            <ContextMenuItem icon={<Icon name="trash" />} className="kv-menu__item--danger" onSelect={() => setOpen("delete")}>
              {t("vaultMenu.delete")}
            </ContextMenuItem>
          </ContextMenuContent>
        </ContextMenu>
      ) : (
        children
      )}
      {open === "rename" && <RenameVaultDialog vault={vault} onClose={close} />}
      {open === "access" && <VaultAccessDialog vault={vault} onClose={close} />}
      {open === "delete" && <DeleteVaultDialog vault={vault} onClose={close} />}
    </>
  );
}
