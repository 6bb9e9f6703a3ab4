// The sidebar's default lists: personal vaults, notes shared with the person, and workspaces with
// their vaults. A list whose request fails stays empty; the cache tries it again.
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { Avatar, Icon, Tooltip, cn } from "@korvel/ui";
import { t } from "../../lib/messages";
import { sharedNotesQuery, sharedTitle, vaultsQuery, workspacesQuery, type SharedNote } from "../../lib/queries";
import type { Vault } from "@korvel/sync";
import { SidebarHeading, WorkspaceAddMenu, isWithin, usePathname } from "./SidebarParts";
import { VaultMenu } from "../vaults/VaultMenu";

function VaultRow({ vault }: { vault: Vault }) {
  const pathname = usePathname();
  const current = isWithin(pathname, `/vault/${encodeURIComponent(vault.id)}`);
  return (
    <li>
      <VaultMenu vault={vault}>
        <Link
          to="/vault/$vaultId/$"
          params={{ vaultId: vault.id, _splat: "" }}
          className="kv-nav-row"
          aria-current={current ? "page" : undefined}
        >
          <Icon name="vault" />
          <span className="kv-nav-row__label">{vault.name}</span>
        </Link>
      </VaultMenu>
    </li>
  );
}

function SharedRow({ note }: { note: SharedNote }) {
  const owner = note.owner_name || note.owner_email || "";
  const row = (
    <Link
      to="/shared/$vaultId/$fileId"
      params={{ vaultId: note.vault_id, fileId: note.file_id }}
      className={cn("kv-nav-row", !note.available && "kv-nav-row--faded")}
    >
      <Icon name="file" />
      <span className="kv-nav-row__label">{sharedTitle(note.path)}</span>
    </Link>
  );
  return <li>{owner ? <Tooltip content={owner}>{row}</Tooltip> : row}</li>;
}

export function Places() {
  const vaults = useQuery(vaultsQuery);
  const workspaces = useQuery(workspacesQuery);
  const shared = useQuery(sharedNotesQuery);
  const all = vaults.data?.items ?? [];
  const personal = all.filter((v) => !v.workspace_id);
  const pathname = usePathname();

  return (
    <div className="kv-places">
      <div className="kv-places__group">
        <SidebarHeading text={t("shell.personal")} />
        {vaults.isSuccess && personal.length === 0 ? (
          <p className="kv-places__empty">{t("shell.noVaults")}</p>
        ) : (
          <ul className="kv-places__list">
            {personal.map((v) => (
              <VaultRow key={v.id} vault={v} />
            ))}
          </ul>
        )}
      </div>

      {shared.data && shared.data.length > 0 && (
        <div className="kv-places__group">
          <SidebarHeading text={t("shell.sharedWithMe")} />
          <ul className="kv-places__list">
            {shared.data.map((note) => (
              <SharedRow key={note.id} note={note} />
            ))}
          </ul>
        </div>
      )}

      {(workspaces.data ?? []).map((ws) => {
        const current = isWithin(pathname, `/w/${encodeURIComponent(ws.id)}`);
        const wsVaults = all.filter((v) => v.workspace_id === ws.id);
        return (
          <div key={ws.id} className="kv-places__group">
            <div className="kv-workspace-row">
              <Link
                to="/w/$workspaceId"
                params={{ workspaceId: ws.id }}
                className="kv-nav-row"
                aria-current={current ? "page" : undefined}
              >
                <Avatar name={ws.name} size={18} />
                <span className="kv-nav-row__label">{ws.name}</span>
              </Link>
              <WorkspaceAddMenu workspaceId={ws.id} name={ws.name} role={ws.role} />
            </div>
            {wsVaults.length > 0 && (
              <ul className="kv-places__list kv-places__list--nested">
                {wsVaults.map((v) => (
                  <VaultRow key={v.id} vault={v} />
                ))}
              </ul>
            )}
          </div>
        );
      })}
    </div>
  );
}
