// For a workspace vault's admins: who the vault is shared with (give and remove access to the whole
// vault, a folder or a note) and its private and limited folders. People who are not the vault's
// admins cannot load its grants and see neither part.
import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, Icon, TextField } from "@korvel/ui";
import { t, type MessageKey } from "../../lib/messages";
import { Failure } from "../../components/boxes";
import { Select } from "../../components/Select";
import { membersQuery, type WorkspaceMember as Member } from "../../lib/queries";
import { restrictionsQuery, type Restriction } from "../screens/cloud";
import {
  ACCESS_LEVELS, grantableMembers, grantsQuery, principalOf, teamsQuery, useAddGrant, useLiftRestriction, useRemoveGrant,
  type AccessLevel, type Grant, type NewGrant, type Team,
} from "./access";
import { ToolSection } from "./parts";

const LEVEL_WORD: Record<AccessLevel, MessageKey> = {
  read: "vaultUi.sharing.accessRead",
  comment: "vaultUi.sharing.accessComment",
  write: "vaultUi.sharing.accessWrite",
  admin: "vaultUi.sharing.accessAdmin",
};

const SEP = " · ";

function grantText(grant: Grant, members: readonly Member[], teams: readonly Team[]): string {
  const who =
    grant.principal_type === "group"
      ? t("vaultUi.sharing.group", { name: teams.find((g) => g.id === grant.principal_id)?.name ?? "" })
      : members.find((m) => m.user_id === grant.principal_id)?.email ?? t("vaultUi.sharing.someone");
  const where = grant.folder === "" ? t("vaultUi.sharing.wholeVault") : `${grant.folder}/`;
  return [who, t(LEVEL_WORD[grant.access] ?? "vaultUi.sharing.accessRead"), where].join(SEP);
}

function ShareForm({ members, teams, busy, onShare }: {
  members: readonly Member[];
  teams: readonly Team[];
  busy: boolean;
  onShare: (grant: NewGrant) => Promise<unknown>;
}) {
  const [who, setWho] = useState("");
  const [level, setLevel] = useState<AccessLevel>("read");
  const [folder, setFolder] = useState("");
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (who === "") return;
    // The person or team and the level stay for the next share; the folder is cleared.
    onShare({ ...principalOf(who), access: level, folder: folder.trim() }).then(() => setFolder(""), () => undefined);
  };
  return (
    <form className="kv-tools-form" aria-label={t("vaultUi.sharing.share")} onSubmit={submit}>
      <div className="kv-tools-row">
        <Select
          label={t("vaultUi.sharing.who")}
          value={who}
          onChange={setWho}
          options={[
            { value: "", label: t("vaultUi.sharing.choose") },
            ...grantableMembers(members).map((m) => ({ value: `user:${m.user_id}`, label: m.email })),
            ...teams.map((g) => ({ value: `group:${g.id}`, label: t("vaultUi.sharing.group", { name: g.name }) })),
          ]}
        />
        <Select label={t("vaultUi.sharing.access")} value={level} onChange={setLevel} options={ACCESS_LEVELS.map((l) => ({ value: l, label: t(LEVEL_WORD[l]) }))} />
      </div>
      <TextField label={t("vaultUi.sharing.folder")} value={folder} autoComplete="off" spellCheck={false} onChange={(e) => setFolder(e.target.value)} />
      <Button type="submit" disabled={who === ""} loading={busy}>
        {t("vaultUi.sharing.share")}
      </Button>
    </form>
  );
}

function Restrictions({ vaultId, restrictions }: { vaultId: string; restrictions: readonly Restriction[] }) {
  const lift = useLiftRestriction(vaultId);
  return (
    <ToolSection title={t("access.settings.title")} intro={t("access.settings.intro")}>
      <Failure error={lift.error} />
      <ul className="kv-tools-list" aria-label={t("access.settings.title")}>
        {restrictions.map((r) => (
          <li key={r.id} className="kv-tools-item">
            <Icon name={r.private ? "lock" : "users"} />
            <span className="kv-tools-item__text">
              {r.folder}
              {SEP}
              {t(r.private ? "access.private.badge" : "access.restricted.badge")}
            </span>
            <Button variant="secondary" size="sm" loading={lift.isPending && lift.variables === r.id} onClick={() => lift.mutate(r.id)}>
              {t(r.private ? "access.settings.unprivate" : "access.settings.unlimit")}
            </Button>
          </li>
        ))}
      </ul>
    </ToolSection>
  );
}

export function SharingSections({ vaultId, workspaceId }: { vaultId: string; workspaceId: string }) {
  const grants = useQuery(grantsQuery(vaultId));
  const managed = grants.isSuccess;
  const members = useQuery({ ...membersQuery(workspaceId), enabled: managed });
  const teams = useQuery({ ...teamsQuery(workspaceId), enabled: managed });
  const restrictions = useQuery({ ...restrictionsQuery(vaultId), enabled: managed });
  const remove = useRemoveGrant(vaultId);
  const share = useAddGrant(vaultId, { onMutate: () => remove.reset() });
  // Grants that do not load mean the person does not manage this vault's sharing.
  if (!managed) return null;
  const memberList = members.data ?? [];
  const teamList = teams.data ?? [];
  return (
    <>
      <ToolSection title={t("vaultUi.sharing.title")} intro={t("vaultUi.sharing.intro")}>
        <Failure error={share.error ?? remove.error} />
        {grants.data.length > 0 && (
          <>
            <p className="kv-tools-muted">{t("vaultUi.sharing.sharedWith")}</p>
            <ul className="kv-tools-list" aria-label={t("vaultUi.sharing.sharedWith")}>
              {grants.data.map((g) => (
                <li key={g.id} className="kv-tools-item">
                  <span className="kv-tools-item__text">{grantText(g, memberList, teamList)}</span>
                  <Button variant="secondary" size="sm" loading={remove.isPending && remove.variables === g.id} onClick={() => remove.mutate(g.id)}>
                    {t("vaultUi.sharing.remove")}
                  </Button>
                </li>
              ))}
            </ul>
          </>
        )}
        <ShareForm members={memberList} teams={teamList} busy={share.isPending} onShare={(grant) => share.mutateAsync(grant)} />
      </ToolSection>
      {restrictions.data && restrictions.data.length > 0 && <Restrictions vaultId={vaultId} restrictions={restrictions.data} />}
    </>
  );
}
