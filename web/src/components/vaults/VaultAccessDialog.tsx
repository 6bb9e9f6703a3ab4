// Who can open a whole workspace vault: its vault-wide grants, each with its level, and a form to give
// a team or a person access. Only the vault's admins may see this; others are told so plainly.
import { useId, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { ApiError } from "@korvel/api-client";
import type { Vault } from "@korvel/sync";
import { Button, Dialog, DialogContent } from "@korvel/ui";
import { FormAlert } from "../auth/FormAlert";
import { Select } from "../Select";
import { errorMessage } from "../../lib/api";
import { t } from "../../lib/messages";
import { membersQuery, teamsQuery, type Team, type WorkspaceMember } from "../../lib/queries";
import {
  granteeOptions, grantsQuery, levelOptions, principalOf, useAddGrant, useRemoveGrant,
  type AccessLevel, type Grant, type NewGrant,
} from "./grants";

function useAccessData(vault: Vault) {
  const workspaceId = typeof vault.workspace_id === "string" ? vault.workspace_id : "";
  const grants = useQuery(grantsQuery(vault.id));
  const loaded = grants.isSuccess && workspaceId !== "";
  const members = useQuery({ ...membersQuery(workspaceId), enabled: loaded });
  const teams = useQuery({ ...teamsQuery(workspaceId), enabled: loaded });
  return { grants, members, teams };
}

function nameOf(grant: Grant, members: readonly WorkspaceMember[], teams: readonly Team[]): string {
  if (grant.principal_type === "group") {
    return t("access.kind.team", { name: teams.find((team) => team.id === grant.principal_id)?.name ?? "" });
  }
  const member = members.find((m) => m.user_id === grant.principal_id);
  return member?.name?.trim() || member?.email || t("vaultUi.sharing.someone");
}

export function VaultAccessDialog({ vault, onClose }: { vault: Vault; onClose: () => void }) {
  const { grants, members, teams } = useAccessData(vault);
  const [who, setWho] = useState("");
  const [level, setLevel] = useState<AccessLevel>("read");
  const headingId = useId();

  const grant = useAddGrant(vault.id);
  const revoke = useRemoveGrant(vault.id);
  // Grants made here are vault-wide.
  const give = (body: Omit<NewGrant, "folder">, then?: () => void) => grant.mutate({ ...body, folder: "" }, { onSuccess: then });

  const denied = grants.error instanceof ApiError && grants.error.status === 403;
  const memberList = members.data ?? [];
  const teamList = teams.data ?? [];
  const vaultWide = (grants.data ?? []).filter((g) => g.folder === "");
  const failure = grant.error ?? revoke.error;

  const giveChosen = () => give({ ...principalOf(who), access: level }, () => setWho(""));

  let body;
  if (grants.isPending) body = <p className="kv-access__note">{t("common.loading")}</p>;
  else if (denied) body = <p className="kv-access__note">{t("vaultMenu.accessDenied")}</p>;
  else if (grants.isError) body = <FormAlert tone="error">{errorMessage(grants.error)}</FormAlert>;
  else {
    body = (
      <>
        <section className="kv-access__section" aria-labelledby={headingId}>
          <h3 id={headingId} className="kv-access__heading">
            {t("access.info.sharedWith")}
          </h3>
          <p className="kv-access__note">{t("vaultMenu.accessIntro")}</p>
          {failure && <FormAlert tone="error">{errorMessage(failure)}</FormAlert>}
          {vaultWide.length === 0 ? (
            <p className="kv-access__note">{t("vaultMenu.accessNone")}</p>
          ) : (
            <ul className="kv-access__list">
              {vaultWide.map((g) => {
                const name = nameOf(g, memberList, teamList);
                return (
                  <li key={g.id} className="kv-access__row">
                    <span className="kv-access__name">{name}</span>
                    <Select
                      look="bare"
                      className="kv-access__level"
                      value={g.access}
                      options={levelOptions()}
                      label={t("vaultMenu.levelOf", { name })}
                      disabled={grant.isPending}
                      onChange={(access) => give({ principal_type: g.principal_type, principal_id: g.principal_id, access })}
                    />
                    <Button size="sm" variant="ghost" loading={revoke.isPending && revoke.variables === g.id} onClick={() => revoke.mutate(g.id)}>
                      {t("access.dialog.remove")}
                    </Button>
                  </li>
                );
              })}
            </ul>
          )}
        </section>
        <form
          className="kv-access__form"
          aria-label={t("access.dialog.add")}
          onSubmit={(e) => {
            e.preventDefault();
            if (who !== "") giveChosen();
          }}
        >
          <Select label={t("access.dialog.who")} value={who} onChange={setWho} options={granteeOptions(teamList, memberList)} />
          <Select label={t("access.dialog.level")} value={level} onChange={setLevel} options={levelOptions()} />
          <Button type="submit" disabled={who === ""} loading={grant.isPending}>
            {t("access.dialog.add")}
          </Button>
        </form>
      </>
    );
  }

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        title={t("access.dialog.title", { name: vault.name })}
        className="kv-access"
        footer={<Button onClick={onClose}>{t("access.dialog.done")}</Button>}
      >
        {body}
      </DialogContent>
    </Dialog>
  );
}
