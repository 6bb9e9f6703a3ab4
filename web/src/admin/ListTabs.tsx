// The searchable lists of the console: accounts, workspaces and vaults.
import { useState } from "react";
import { formatBytes, formatCount } from "../lib/format";
import { formatDate, formatDateTime, t } from "../lib/messages";
import { accountsQuery, usePagedList, vaultsQuery, workspacesQuery, type AccountRow } from "./api";
import { accountStatus } from "./format";
import { Select } from "../components/Select";
import { Badge, Badges, ErrorLine, LoadMore, SearchBox, Stacked, Table, Toolbar, UserLink, WorkspaceLink } from "./pieces";
import { VaultTable } from "./VaultTable";

const dateOrNone = (iso: string | null) => (iso ? formatDate(iso) : t("admin.none"));

function AccountCell({ account }: { account: AccountRow }) {
  return (
    <Stacked
      main={
        <>
          <UserLink id={account.id}>{account.email}</UserLink>
          <Badges>
            {account.admin && <Badge tone="accent">{t("admin.badge.staff")}</Badge>}
            {account.status !== "active" && <Badge tone="danger">{accountStatus(account.status)}</Badge>}
            {account.locked && <Badge tone="warning">{t("admin.badge.locked")}</Badge>}
            {!account.email_verified && account.status === "active" && <Badge>{t("admin.badge.unverified")}</Badge>}
          </Badges>
        </>
      }
      under={account.name}
    />
  );
}

const STATUS_FILTER = ["", "active", "disabled", "deleted"] as const;

export function UsersTab() {
  const [q, setQ] = useState("");
  const [status, setStatus] = useState<(typeof STATUS_FILTER)[number]>("");
  const { list, rows } = usePagedList(accountsQuery(q, status));
  return (
    <>
      <ErrorLine error={list.error} />
      <Toolbar>
        <SearchBox placeholder={t("admin.users.searchPlaceholder")} onSearch={setQ} />
        <Select
          look="inline"
          label={t("admin.users.status")}
          value={status}
          onChange={setStatus}
          options={STATUS_FILTER.map((value) => ({ value, label: value ? accountStatus(value) : t("admin.users.anyStatus") }))}
        />
      </Toolbar>
      <Table
        label={t("admin.tab.users")}
        loading={list.isPending}
        columns={[t("admin.col.account"), t("admin.col.storage"), t("admin.col.vaults"), t("admin.col.lastSeen"), t("admin.col.created")]}
      >
        {rows.map((account) => (
          <tr key={account.id}>
            <td>
              <AccountCell account={account} />
            </td>
            <td className="kv-admin-num">{formatBytes(account.storage_bytes)}</td>
            <td className="kv-admin-num">{formatCount(account.vaults)}</td>
            <td className="kv-admin-nowrap">{account.last_seen_at ? formatDateTime(account.last_seen_at) : t("admin.none")}</td>
            <td className="kv-admin-nowrap">{dateOrNone(account.created_at)}</td>
          </tr>
        ))}
      </Table>
      <LoadMore list={list} />
    </>
  );
}

export function WorkspacesTab() {
  const [q, setQ] = useState("");
  const { list, rows } = usePagedList(workspacesQuery(q));
  return (
    <>
      <ErrorLine error={list.error} />
      <Toolbar>
        <SearchBox placeholder={t("admin.workspaces.searchPlaceholder")} onSearch={setQ} />
      </Toolbar>
      <Table
        label={t("admin.tab.workspaces")}
        loading={list.isPending}
        columns={[t("admin.col.name"), t("admin.col.owner"), t("admin.col.members"), t("admin.col.storage"), t("admin.col.created")]}
      >
        {rows.map((ws) => (
          <tr key={ws.id}>
            <td>
              <Stacked
                main={
                  <>
                    <WorkspaceLink id={ws.id}>{ws.name}</WorkspaceLink>
                    {ws.deleted_at && <Badge tone="danger">{t("admin.badge.deleted")}</Badge>}
                  </>
                }
                under={ws.slug}
              />
            </td>
            <td>{ws.owner_email || t("admin.none")}</td>
            <td className="kv-admin-num">{formatCount(ws.members)}</td>
            <td className="kv-admin-num">{formatBytes(ws.storage_bytes)}</td>
            <td className="kv-admin-nowrap">{dateOrNone(ws.created_at)}</td>
          </tr>
        ))}
      </Table>
      <LoadMore list={list} />
    </>
  );
}

const VAULT_STATES = [
  { value: "", label: "admin.vaults.stateAll" },
  { value: "live", label: "admin.vaults.stateLive" },
  { value: "trash", label: "admin.vaults.stateTrash" },
] as const;

export function VaultsTab() {
  const [q, setQ] = useState("");
  const [state, setState] = useState<(typeof VAULT_STATES)[number]["value"]>("");
  const { list, rows } = usePagedList(vaultsQuery(q, state));
  return (
    <>
      <ErrorLine error={list.error} />
      <Toolbar>
        <SearchBox placeholder={t("admin.vaults.searchPlaceholder")} onSearch={setQ} />
        <Select
          look="inline"
          label={t("admin.vaults.state")}
          value={state}
          onChange={setState}
          options={VAULT_STATES.map(({ value, label }) => ({ value, label: t(label) }))}
        />
      </Toolbar>
      <VaultTable label={t("admin.tab.vaults")} vaults={rows} loading={list.isPending} />
      <LoadMore list={list} />
    </>
  );
}
