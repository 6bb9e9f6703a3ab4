// The Members section: everyone in the workspace; for owners and admins each person's last sign-in,
// storage and two-step state, role changes, removal and deletion of company accounts.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Avatar, Button } from "@korvel/ui";
import { Section } from "../components/frame";
import { avatarSrc } from "../lib/api";
import { formatBytes } from "../lib/format";
import { formatDate, t } from "../lib/messages";
import { Failure, firstFailure, SettingsBox } from "../components/boxes";
import { DeleteAccount } from "./DeleteAccount";
import { Select } from "../components/Select";
import { whoIs, type SectionProps } from "./parts";
import { useChangeMemberRole, useRemoveMember } from "./queries";
import { membersQuery, type WorkspaceMember } from "../lib/queries";
import { atLeast, canManage, roleLabel, rolesOffered } from "./roles";

function Details({ member }: { member: WorkspaceMember & { storage_bytes: number } }) {
  // A time that cannot be read counts as none.
  const signIn = member.last_sign_in_at && !Number.isNaN(Date.parse(member.last_sign_in_at))
    ? t("workspaceAdmin.members.lastSignIn", { date: formatDate(member.last_sign_in_at) })
    : t("workspaceAdmin.members.neverSignedIn");
  return (
    <div className="kv-settings-item__meta">
      {signIn} · {t("workspaceAdmin.members.storage", { size: formatBytes(member.storage_bytes) })} ·{" "}
      {member.two_factor ? (
        t("workspaceAdmin.members.twoFactorOn")
      ) : (
        <span className="kv-settings-error">{t("workspaceAdmin.members.twoFactorOff")}</span>
      )}
    </div>
  );
}

interface RowActions {
  onRole: (role: string) => void;
  onRemove: () => void;
  onDelete: () => void;
  removing: boolean;
}

function MemberRow({ member, viewer, actions }: { member: WorkspaceMember; viewer: string; actions: RowActions }) {
  const manageable = canManage(viewer, member.role);
  const named = !!member.name?.trim();
  return (
    <li className="kv-settings-item">
      <Avatar name={whoIs(member)} size={32} src={avatarSrc(member.avatar_url)} />
      <div className="kv-settings-item__text">
        <div className="kv-settings-item__title">{whoIs(member)}</div>
        {named && <div className="kv-settings-item__meta">{member.email}</div>}
        {typeof member.storage_bytes === "number" && <Details member={{ ...member, storage_bytes: member.storage_bytes }} />}
      </div>
      {manageable ? (
        <div className="kv-settings-actions">
          <Select
            className="kv-ws-picker"
            look="bare"
            label={t("workspaceAdmin.members.roleOf", { email: member.email })}
            value={member.role}
            onChange={actions.onRole}
            options={rolesOffered(viewer).map((r) => ({ value: r, label: roleLabel(r) }))}
          />
          <Button variant="secondary" size="sm" loading={actions.removing} onClick={actions.onRemove}>
            {t("workspaceAdmin.remove")}
          </Button>
          {/* Company accounts belong to the organisation; a guest's account is their own. */}
          {member.role !== "guest" && (
            <Button variant="danger" size="sm" onClick={actions.onDelete}>
              {t("workspaceAdmin.deleteAccount.open")}
            </Button>
          )}
        </div>
      ) : (
        <span className="kv-settings-muted">{roleLabel(member.role)}</span>
      )}
    </li>
  );
}

export function Members({ workspace }: SectionProps) {
  const client = useQueryClient();
  const id = workspace.id;
  const query = membersQuery(id);
  const members = useQuery(query);
  const [deleting, setDeleting] = useState<WorkspaceMember | null>(null);
  const refetch = () => void client.invalidateQueries({ queryKey: query.queryKey });
  const changeRole = useChangeMemberRole(id);
  const remove = useRemoveMember(id);
  const admin = atLeast(workspace.role, "admin");
  return (
    <Section
      title={t("workspaceAdmin.members.title")}
      description={t(admin ? "workspaceAdmin.members.adminDescription" : "workspaceAdmin.members.description")}
    >
      <SettingsBox>
        <Failure error={firstFailure(changeRole.error, remove.error)} />
        <ul className="kv-settings-list" aria-label={t("workspaceAdmin.members.title")}>
          {(members.data ?? []).map((m) => (
            <MemberRow
              key={m.user_id}
              member={m}
              viewer={workspace.role}
              actions={{
                onRole: (role) => changeRole.mutate({ userId: m.user_id, role }),
                onRemove: () => remove.mutate(m.user_id),
                onDelete: () => setDeleting(m),
                removing: remove.isPending && remove.variables === m.user_id,
              }}
            />
          ))}
        </ul>
      </SettingsBox>
      {deleting && (
        <DeleteAccount
          workspaceId={id}
          member={deleting}
          members={members.data ?? []}
          onClose={() => {
            setDeleting(null);
            refetch();
          }}
        />
      )}
    </Section>
  );
}
