// The vault table of the console, its account pages and its workspace pages: a vault moves to the
// trash after a question, and comes back from it without one.
import { Button } from "@korvel/ui";
import { formatDate, t } from "../lib/messages";
import { ask } from "../platform/dialogs";
import { formatBytes, formatCount } from "../lib/format";
import { restoreVault, trashVault, useAdminChange, type AdminVault } from "./api";
import { restorableUntil } from "./format";
import { Badge, ErrorLine, OwnerLink, Stacked, Table } from "./pieces";

export interface VaultTableProps {
  label: string;
  vaults: AdminVault[];
  loading?: boolean;
  /** Left out where every vault has the same owner. */
  withOwner?: boolean;
}

export function VaultTable({ label, vaults, loading, withOwner = true }: VaultTableProps) {
  const change = useAdminChange(({ vault, restore }: { vault: AdminVault; restore: boolean }) =>
    restore ? restoreVault(vault.id) : trashVault(vault.id),
  );
  const act = async (vault: AdminVault) => {
    const restore = vault.deleted_at !== null && vault.deleted_at !== undefined;
    if (!restore && !(await ask(t("admin.vaults.confirmTrash", { name: vault.name, date: formatDate(restorableUntil(Date.now())) })))) return;
    change.mutate({ vault, restore });
  };
  const busy = change.isPending ? change.variables.vault.id : undefined;
  const columns = [
    t("admin.col.name"),
    ...(withOwner ? [t("admin.col.owner")] : []),
    t("admin.col.files"),
    t("admin.col.storage"),
    t("admin.col.changes"),
    t("admin.col.created"),
    "",
  ];
  return (
    <>
      <ErrorLine error={change.error} />
      <Table label={label} columns={columns} loading={loading}>
        {vaults.map((vault) => (
          <tr key={vault.id}>
            <td>
              <Stacked
                main={
                  <>
                    {vault.name}
                    {vault.deleted_at ? <Badge tone="danger">{t("admin.badge.trash")}</Badge> : null}
                  </>
                }
                under={vault.deleted_at && vault.purge_after ? t("admin.vaults.purges", { date: formatDate(vault.purge_after) }) : undefined}
              />
            </td>
            {withOwner && (
              <td>
                <OwnerLink type={vault.owner_type} id={vault.owner_id} name={vault.owner_name} />
              </td>
            )}
            <td className="kv-admin-num">{formatCount(vault.files)}</td>
            <td className="kv-admin-num">{formatBytes(vault.storage_bytes)}</td>
            <td className="kv-admin-num">{formatCount(vault.head_seq)}</td>
            <td>{formatDate(vault.created_at)}</td>
            <td className="kv-admin-action">
              <Button
                size="sm"
                variant="secondary"
                loading={busy === vault.id}
                disabled={busy !== undefined && busy !== vault.id}
                onClick={() => void act(vault)}
              >
                {vault.deleted_at ? t("admin.vaults.restore") : t("admin.vaults.trash")}
              </Button>
            </td>
          </tr>
        ))}
      </Table>
    </>
  );
}
