// Who can open a folder or note of a workspace vault, and for its managers the ways to change it:
// keep a folder private, limit it to chosen teams and people, give and remove access. The server
// decides; every change reloads what it touched and syncs the vault, since which files reach each
// device may have changed.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { basename, noteTitle } from "@korvel/core";
import { Button, Dialog, DialogContent, Spinner } from "@korvel/ui";
import { t } from "../../lib/messages";
import { meQuery, vaultQuery, workspaceIdOf } from "../../lib/queries";
import { Failure } from "../../components/boxes";
import { Select } from "../../components/Select";
import type { DialogState } from "../controller";
import { useWorkspace } from "../context";
import { membersQuery } from "../../lib/queries";
import {
  addGrant, addRestriction, granteeOptions, levelOptions, pathAccessQuery, principalOf, removeGrant,
  removeRestriction, teamsQuery, useAccessChange, type AccessLevel, type PathAccess,
} from "./access";
import { AccessSummary } from "./AccessSummary";
import { ToolSection } from "./parts";
import "./tools.css";

type Change = () => Promise<void>;

function GiveAccess({ vaultId, workspaceId, path, busy, onGive }: {
  vaultId: string;
  workspaceId: string;
  path: string;
  busy: boolean;
  onGive: (change: Change) => Promise<unknown>;
}) {
  const members = useQuery(membersQuery(workspaceId));
  const teams = useQuery(teamsQuery(workspaceId));
  const [who, setWho] = useState("");
  const [level, setLevel] = useState<AccessLevel>("read");
  const give = () => {
    const change = () => addGrant(vaultId, { ...principalOf(who), access: level, folder: path });
    onGive(change).then(() => setWho(""), () => undefined);
  };
  return (
    <ToolSection title={t("access.dialog.add")}>
      <div className="kv-tools-row">
        <Select label={t("access.dialog.who")} value={who} onChange={setWho} options={granteeOptions(teams.data ?? [], members.data ?? [])} />
        <Select label={t("access.dialog.level")} value={level} onChange={setLevel} options={levelOptions()} />
      </div>
      <Button disabled={who === ""} loading={busy} onClick={give}>
        {t("access.dialog.add")}
      </Button>
    </ToolSection>
  );
}

/** The private and limit parts, as far as the person may change them. */
function Restrictions({ access, path, folder, vaultId, busy, run }: {
  access: PathAccess;
  path: string;
  folder: boolean;
  vaultId: string;
  busy: boolean;
  run: (change: Change) => void;
}) {
  const own = access.restriction;
  const limitedElsewhere = access.restricted && access.restricted_at !== path;
  const showPrivate = folder && access.can_make_private && !(access.restricted && !own);
  return (
    <>
      {showPrivate && (
        <ToolSection title={t("access.dialog.private")} intro={t("access.dialog.privateHelp")}>
          {own?.private ? (
            <Button variant="secondary" disabled={busy} onClick={() => run(() => removeRestriction(vaultId, own.id))}>
              {t("access.dialog.unprivate")}
            </Button>
          ) : !access.private ? (
            <Button variant="secondary" disabled={busy} onClick={() => run(() => addRestriction(vaultId, path, true))}>
              {t("access.dialog.makePrivate")}
            </Button>
          ) : null}
        </ToolSection>
      )}
      {!access.private && access.can_manage && (
        <ToolSection title={t("access.dialog.restrict")} intro={t("access.dialog.restrictHelp")}>
          {limitedElsewhere ? (
            <p className="kv-tools-muted">{t("access.dialog.inherited", { folder: access.restricted_at ?? "" })}</p>
          ) : own && !own.private ? (
            <Button variant="secondary" disabled={busy} onClick={() => run(() => removeRestriction(vaultId, own.id))}>
              {t("access.dialog.restrictOff")}
            </Button>
          ) : (
            <Button variant="secondary" disabled={busy} onClick={() => run(() => addRestriction(vaultId, path, false))}>
              {t("access.dialog.restrictOn")}
            </Button>
          )}
        </ToolSection>
      )}
    </>
  );
}

export function AccessDialog({ dialog: { path, folder } }: { dialog: Extract<DialogState, { kind: "access" }> }) {
  const c = useWorkspace();
  const vaultId = c.session.remoteVaultId ?? "";
  const access = useQuery({ ...pathAccessQuery(vaultId, path), enabled: vaultId !== "" });
  const record = useQuery({ ...vaultQuery(vaultId), enabled: vaultId !== "" });
  const me = useQuery(meQuery);
  // A new limit or private folder changes which files reach each device.
  const change = useAccessChange(vaultId, { onSuccess: () => void c.session.syncNow().catch(() => undefined) });
  const run = (fn: Change) => change.mutate(fn);
  const [removing, setRemoving] = useState<string | null>(null);
  const remove = (grantId: string) => {
    setRemoving(grantId);
    change.mutate(() => removeGrant(vaultId, grantId), { onSettled: () => setRemoving(null) });
  };
  const name = folder ? basename(path) : noteTitle(path);
  const data = access.data;
  const workspaceId = workspaceIdOf(record.data);
  const manage = data?.can_manage === true;

  return (
    <Dialog open onOpenChange={(open) => !open && c.closeDialog()}>
      <DialogContent
        className="kv-tools-wide"
        title={t("access.dialog.title", { name })}
        footer={<Button onClick={() => c.closeDialog()}>{t("access.dialog.done")}</Button>}
      >
        <div className="kv-tools-stack">
          <Failure error={change.error ?? access.error} />
          {!data ? (
            !access.isError && <Spinner />
          ) : (
            <>
              <Restrictions access={data} path={path} folder={folder} vaultId={vaultId} busy={change.isPending} run={run} />
              <ToolSection title={t("access.info.sharedWith")}>
                <AccessSummary
                  access={data}
                  me={me.data?.id}
                  onRemove={manage ? remove : undefined}
                  removing={removing}
                />
              </ToolSection>
              {manage && !data.private && workspaceId && (
                <GiveAccess vaultId={vaultId} workspaceId={workspaceId} path={path} busy={change.isPending} onGive={(fn) => change.mutateAsync(fn)} />
              )}
            </>
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}
