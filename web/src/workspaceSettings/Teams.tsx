// The Teams section: named groups of members that vaults, folders and notes can be given to. One team
// is open at a time, listing its members; owners and admins add, remove, create and delete.
import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, Icon, TextField } from "@korvel/ui";
import { Section } from "../components/frame";
import { formatCount } from "../lib/format";
import { t } from "../lib/messages";
import { Failure, firstFailure, SettingsBox } from "../components/boxes";
import { Select } from "../components/Select";
import { FieldRow, type SectionProps } from "./parts";
import { membersQuery, teamsQuery, type Team } from "../lib/queries";
import { teamMembersQuery, useAddTeamMember, useCreateTeam, useDeleteTeam, useRemoveTeamMember } from "./queries";
import { atLeast } from "./roles";

const MAX_NAME = 100;

interface TeamChanges {
  add: (userId: string) => void;
  remove: (userId: string) => void;
  adding: boolean;
}

function OpenTeam({ workspaceId, team, admin, changes }: { workspaceId: string; team: Team; admin: boolean; changes: TeamChanges }) {
  const members = useQuery(teamMembersQuery(workspaceId, team.id));
  const everyone = useQuery({ ...membersQuery(workspaceId), enabled: admin });
  const [chosen, setChosen] = useState("");
  return (
    <div className="kv-ws-team">
      <ul className="kv-settings-list" aria-label={t("workspaceAdmin.groups.membersOf", { name: team.name })}>
        {(members.data ?? []).map((m) => (
          <li key={m.user_id} className="kv-settings-item">
            <span className="kv-settings-item__text">{m.email}</span>
            {admin && (
              <Button variant="secondary" size="sm" onClick={() => changes.remove(m.user_id)}>
                {t("workspaceAdmin.remove")}
              </Button>
            )}
          </li>
        ))}
      </ul>
      {admin && (
        <FieldRow>
          <Select
            className="kv-ws-picker"
            look="bare"
            label={t("workspaceAdmin.groups.addTo", { name: team.name })}
            value={chosen}
            onChange={setChosen}
            options={[
              { value: "", label: t("workspaceAdmin.groups.addMember") },
              ...(everyone.data ?? []).map((m) => ({ value: m.user_id, label: m.email })),
            ]}
          />
          <Button
            variant="secondary"
            disabled={chosen === ""}
            loading={changes.adding}
            onClick={() => {
              changes.add(chosen);
              setChosen("");
            }}
          >
            {t("workspaceAdmin.groups.add")}
          </Button>
        </FieldRow>
      )}
    </div>
  );
}

function CreateTeam({ onCreate, busy }: { onCreate: (name: string) => Promise<unknown>; busy: boolean }) {
  const [name, setName] = useState("");
  const trimmed = name.trim();
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (trimmed) onCreate(trimmed).then(() => setName(""), () => undefined);
  };
  return (
    <form className="kv-settings-form" onSubmit={submit} noValidate>
      <FieldRow>
        <TextField label={t("workspaceAdmin.groups.new")} maxLength={MAX_NAME} autoComplete="off" value={name} onChange={(e) => setName(e.target.value)} />
        <Button type="submit" disabled={!trimmed} loading={busy}>
          {t("workspaceAdmin.groups.create")}
        </Button>
      </FieldRow>
    </form>
  );
}

export function Teams({ workspace }: SectionProps) {
  const id = workspace.id;
  const admin = atLeast(workspace.role, "admin");
  const teams = useQuery(teamsQuery(id));
  const [open, setOpen] = useState<string | null>(null);
  const create = useCreateTeam(id);
  const remove = useDeleteTeam(id);
  const addMember = useAddTeamMember(id);
  const removeMember = useRemoveTeamMember(id);
  const list = teams.data ?? [];
  return (
    <Section title={t("workspaceAdmin.groups.title")} description={t("workspaceAdmin.groups.description")}>
      {/* Someone who cannot make teams sees no empty box while there are none. */}
      {(admin || list.length > 0) && (
        <SettingsBox>
          <Failure error={firstFailure(create.error, remove.error, addMember.error, removeMember.error)} />
          <ul className="kv-settings-list" aria-label={t("workspaceAdmin.groups.title")}>
            {list.map((team) => {
              const isOpen = open === team.id;
              return (
                <li key={team.id} className="kv-ws-team-row">
                  <div className="kv-settings-item">
                    <button type="button" className="kv-ws-team-toggle" aria-expanded={isOpen} onClick={() => setOpen(isOpen ? null : team.id)}>
                      <Icon name={isOpen ? "chevronDown" : "chevronRight"} />
                      <span>
                        {team.name} · {t("workspaceAdmin.groups.memberCount", { count: formatCount(team.members) })}
                      </span>
                    </button>
                    {admin && (
                      <Button variant="secondary" size="sm" loading={remove.isPending && remove.variables === team.id} onClick={() => remove.mutate(team.id)}>
                        {t("workspaceAdmin.groups.delete")}
                      </Button>
                    )}
                  </div>
                  {isOpen && (
                    <OpenTeam
                      workspaceId={id}
                      team={team}
                      admin={admin}
                      changes={{
                        add: (userId) => addMember.mutate({ groupId: team.id, userId }),
                        remove: (userId) => removeMember.mutate({ groupId: team.id, userId }),
                        adding: addMember.isPending,
                      }}
                    />
                  )}
                </li>
              );
            })}
          </ul>
          {admin && <CreateTeam onCreate={create.mutateAsync} busy={create.isPending} />}
        </SettingsBox>
      )}
    </Section>
  );
}
