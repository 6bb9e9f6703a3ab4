// One account for staff: who it is, what staff may do to it, its vaults, workspaces, devices and
// activity.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useParams } from "@tanstack/react-router";
import { Button } from "@korvel/ui";
import { Group, PageHeader, Row, Section } from "../components/frame";
import { formatBytes, formatCount } from "../lib/format";
import { formatDate, formatDateTime, t, type MessageKey } from "../lib/messages";
import { ask } from "../platform/dialogs";
import {
  accountQuery, activityQuery, changeAccount, signOutAccount, useAdminChange, usePagedList, type AccountDetail as Account,
} from "./api";
import { AvatarTitle, DetailPage } from "./DetailPage";
import { EventTable } from "./EventTable";
import { accountStatus, membership, platformName } from "./format";
import { Select } from "../components/Select";
import { Badge, Badges, DoneLine, ErrorLine, LoadMore, Stacked, Table, Toolbar, WorkspaceLink } from "./pieces";
import { VaultTable } from "./VaultTable";

type User = Account["user"];

interface StaffAction {
  id: string;
  label: MessageKey;
  /** Asked first, with the account's e-mail; without one the button acts at once. */
  question?: MessageKey;
  danger?: boolean;
  shown: (user: User) => boolean;
  run: (id: string) => Promise<void>;
}

const ACTIONS: StaffAction[] = [
  {
    id: "disable", label: "admin.user.disable", question: "admin.user.confirmDisable", danger: true,
    shown: (u) => u.status === "active", run: (id) => changeAccount(id, { status: "disabled" }),
  },
  { id: "enable", label: "admin.user.enable", shown: (u) => u.status !== "active", run: (id) => changeAccount(id, { status: "active" }) },
  { id: "sign-out", label: "admin.user.signOut", question: "admin.user.confirmSignOut", shown: () => true, run: signOutAccount },
  { id: "verify", label: "admin.user.verify", shown: (u) => !u.email_verified, run: (id) => changeAccount(id, { email_verified: true }) },
  { id: "unlock", label: "admin.user.unlock", shown: (u) => u.locked, run: (id) => changeAccount(id, { unlock: true }) },
  {
    id: "reset-2fa", label: "admin.user.reset2fa", question: "admin.user.confirmReset2fa",
    shown: (u) => u.two_factor_enabled, run: (id) => changeAccount(id, { reset_two_factor: true }),
  },
];

function AccountActions({ user }: { user: User }) {
  const change = useAdminChange((action: StaffAction) => action.run(user.id));
  const act = async (action: StaffAction) => {
    if (action.question && !(await ask(t(action.question, { email: user.email })))) return;
    change.mutate(action);
  };
  const busy = change.isPending ? change.variables.id : undefined;
  return (
    <Section title={t("admin.user.actions")}>
      <ErrorLine error={change.error} />
      {change.isSuccess && <DoneLine>{t("admin.user.done")}</DoneLine>}
      <div className="kv-admin-actions">
        {ACTIONS.filter((a) => a.shown(user)).map((action) => (
          <Button
            key={action.id}
            size="sm"
            variant={action.danger ? "danger" : "secondary"}
            loading={busy === action.id}
            disabled={busy !== undefined && busy !== action.id}
            onClick={() => void act(action)}
          >
            {t(action.label)}
          </Button>
        ))}
      </div>
    </Section>
  );
}

function Workspaces({ workspaces }: { workspaces: Account["workspaces"] }) {
  return (
    <Section title={t("admin.user.workspaces")}>
      <Table
        label={t("admin.user.workspaces")}
        empty={t("admin.user.noWorkspaces")}
        columns={[t("admin.col.name"), t("admin.col.role"), t("admin.col.joined")]}
      >
        {workspaces.map((w) => (
          <tr key={w.workspace_id}>
            <td>
              <WorkspaceLink id={w.workspace_id}>{w.name}</WorkspaceLink>
              {w.workspace_deleted && <Badge tone="danger">{t("admin.badge.deleted")}</Badge>}
            </td>
            <td>{membership(w.role, w.status)}</td>
            <td className="kv-admin-nowrap">{w.joined_at ? formatDate(w.joined_at) : t("admin.none")}</td>
          </tr>
        ))}
      </Table>
    </Section>
  );
}

function Devices({ devices }: { devices: Account["devices"] }) {
  return (
    <Section title={t("admin.user.devices")}>
      <Table
        label={t("admin.user.devices")}
        empty={t("admin.user.noDevices")}
        columns={[t("admin.col.name"), t("admin.col.lastSeen"), t("admin.col.ip"), ""]}
      >
        {devices.map((d) => (
          <tr key={d.id} className={d.revoked_at ? "kv-admin-dim" : undefined}>
            <td>
              <Stacked
                main={d.name || platformName(d.platform)}
                under={t("admin.user.device", { platform: platformName(d.platform), version: d.app_version || t("admin.none") })}
              />
            </td>
            <td className="kv-admin-nowrap">{d.last_seen_at ? formatDateTime(d.last_seen_at) : t("admin.none")}</td>
            <td>{d.last_ip || t("admin.none")}</td>
            <td className="kv-admin-nowrap">
              {d.revoked_at ? t("admin.user.signedOut") : t("admin.user.sessions", { count: formatCount(d.active_sessions) })}
            </td>
          </tr>
        ))}
      </Table>
    </Section>
  );
}

const PREFIXES = ["auth.", "token.", "device.", "admin.", "vault.", "member."];

function Activity({ userId }: { userId: string }) {
  const [action, setAction] = useState("");
  const { list, rows } = usePagedList(activityQuery(userId, action));
  return (
    <Section title={t("admin.user.activity")} description={t("admin.user.activityDescription")}>
      <ErrorLine error={list.error} />
      <Toolbar>
        <Select
          look="inline"
          label={t("admin.user.activityFilter")}
          value={action}
          onChange={setAction}
          options={[{ value: "", label: t("admin.user.allActions") }, ...PREFIXES.map((p) => ({ value: p, label: p }))]}
        />
      </Toolbar>
      <EventTable label={t("admin.user.activity")} events={rows} loading={list.isPending} />
      <LoadMore list={list} />
    </Section>
  );
}

function AccountView({ account }: { account: Account }) {
  const { user } = account;
  const description = [user.name, t("admin.user.joined", { date: formatDate(user.created_at) })].filter(Boolean).join(" · ");
  return (
    <>
      <PageHeader title={<AvatarTitle name={user.name || user.email}>{user.email}</AvatarTitle>} description={description}>
        <Badges>
          {user.admin && <Badge tone="accent">{t("admin.badge.staff")}</Badge>}
          <Badge tone={user.status === "active" ? "success" : "danger"}>{accountStatus(user.status)}</Badge>
          {!user.email_verified && <Badge tone="warning">{t("admin.badge.unverified")}</Badge>}
          {user.locked && <Badge tone="warning">{t("admin.badge.locked")}</Badge>}
          {user.two_factor_enabled && <Badge>{t("admin.badge.twoFactor")}</Badge>}
        </Badges>
      </PageHeader>
      {user.status !== "deleted" && <AccountActions user={user} />}
      <div className="kv-admin-block">
        <Group>
          <Row label={t("admin.col.storage")} control={formatBytes(account.storage_bytes)} />
          <Row label={t("admin.col.lastSeen")} control={user.last_seen_at ? formatDateTime(user.last_seen_at) : t("admin.none")} />
        </Group>
      </div>
      <Section title={t("admin.user.vaults")}>
        <VaultTable label={t("admin.user.vaults")} vaults={account.vaults} withOwner={false} />
      </Section>
      <Workspaces workspaces={account.workspaces} />
      <Devices devices={account.devices} />
      <Activity userId={user.id} />
    </>
  );
}

export function AdminUserPage() {
  const { userId } = useParams({ from: "/admin/users/$userId" });
  const account = useQuery(accountQuery(userId));
  return (
    <DetailPage back="users" query={account} title={(data) => data.user.email}>
      {(data) => <AccountView account={data} />}
    </DetailPage>
  );
}
