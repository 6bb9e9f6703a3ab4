// Deleting a company account from the workspace: who receives the person's own folders and notes (or
// that they go with the account), a download of them first, and the deletion itself, which the
// server may first want the viewer's password for.
import { useId, useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, Dialog, DialogContent } from "@korvel/ui";
import { FormAlert } from "../components/auth/FormAlert";
import { StepUp } from "../components/auth/StepUp";
import { useStepUpAction } from "../components/auth/useStepUpAction";
import { errorMessage } from "../lib/api";
import { t } from "../lib/messages";
import { meQuery, useDownload } from "../lib/queries";
import { Failure, twoFactorOn } from "../components/boxes";
import { Select } from "../components/Select";
import { whoIs } from "./parts";
import { deleteMemberAccount, type DeletedAccount } from "./queries";
import type { WorkspaceMember } from "../lib/queries";
import { atLeast } from "./roles";

const EXPORT_NAME = "korvel-member.zip";

/** Who may receive the person's folders and notes: the other active members, members and up. */
export function receiversFor(member: WorkspaceMember, members: readonly WorkspaceMember[]): WorkspaceMember[] {
  return members.filter((m) => m.user_id !== member.user_id && atLeast(m.role, "member") && m.status === "active");
}

const receiverLabel = (m: WorkspaceMember) => (m.name?.trim() ? `${m.name.trim()} (${m.email})` : m.email);

export interface DeleteAccountProps {
  workspaceId: string;
  member: WorkspaceMember;
  members: readonly WorkspaceMember[];
  onClose: () => void;
}

function Done({ who, result, onClose }: { who: string; result: DeletedAccount; onClose: () => void }) {
  const vaults = result.moved.map((v) => v.name).join(", ");
  return (
    <>
      <FormAlert tone="success">
        {result.moved.length > 0
          ? t("workspaceAdmin.deleteAccount.doneMoved", { who, vaults })
          : t("workspaceAdmin.deleteAccount.done", { who })}
      </FormAlert>
      <Button variant="secondary" onClick={onClose}>
        {t("workspaceAdmin.deleteAccount.close")}
      </Button>
    </>
  );
}

function Receiver({ who, options, giving, onGiving, receiver, onReceiver }: {
  who: string;
  options: readonly WorkspaceMember[];
  giving: boolean;
  onGiving: (giving: boolean) => void;
  receiver: string;
  onReceiver: (userId: string) => void;
}) {
  const group = useId();
  return (
    <fieldset className="kv-settings-scopes">
      <legend className="kv-field__label">{t("workspaceAdmin.deleteAccount.their", { who })}</legend>
      <label className="kv-radio">
        <input type="radio" name={group} checked={giving} onChange={() => onGiving(true)} />
        {t("workspaceAdmin.deleteAccount.transfer")}
      </label>
      <Select
        look="bare"
        label={t("workspaceAdmin.deleteAccount.transferTo")}
        className="kv-ws-picker kv-ws-delete-receiver"
        value={receiver}
        disabled={!giving}
        onChange={onReceiver}
        options={[{ value: "", label: t("workspaceAdmin.deleteAccount.choose") }, ...options.map((m) => ({ value: m.user_id, label: receiverLabel(m) }))]}
      />
      <label className="kv-radio">
        <input type="radio" name={group} checked={!giving} onChange={() => onGiving(false)} />
        {t("workspaceAdmin.deleteAccount.purge")}
      </label>
    </fieldset>
  );
}

export function DeleteAccount({ workspaceId, member, members, onClose }: DeleteAccountProps) {
  const who = whoIs(member);
  const me = useQuery(meQuery);
  const [giving, setGiving] = useState(true);
  const [receiver, setReceiver] = useState("");
  const download = useDownload(
    `/v1/workspaces/${encodeURIComponent(workspaceId)}/members/${encodeURIComponent(member.user_id)}/export`,
    EXPORT_NAME,
  );
  const remove = useStepUpAction((body: { transfer_to?: string }) => deleteMemberAccount(workspaceId, member.user_id, body));
  const ready = !giving || receiver !== "";
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (ready) remove.mutation.mutate(giving ? { transfer_to: receiver } : {});
  };
  const formId = useId();
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent title={t("workspaceAdmin.deleteAccount.title", { who })} description={t("workspaceAdmin.deleteAccount.description")}>
        {remove.mutation.data ? (
          <Done who={who} result={remove.mutation.data} onClose={onClose} />
        ) : (
          <div className="kv-settings-form">
            <form id={formId} className="kv-settings-form" aria-label={t("workspaceAdmin.deleteAccount.form")} onSubmit={submit} noValidate>
              {remove.mutation.error ? (
                <Failure error={remove.mutation.error} />
              ) : (
                download.error && <FormAlert tone="error">{errorMessage(download.error)}</FormAlert>
              )}
              <Receiver who={who} options={receiversFor(member, members)} giving={giving} onGiving={setGiving} receiver={receiver} onReceiver={setReceiver} />
              <div className="kv-ws-download">
                <Button variant="secondary" loading={download.isPending} onClick={() => download.mutate()}>
                  {t("workspaceAdmin.deleteAccount.download")}
                </Button>
                <span className="kv-settings-muted">{t("workspaceAdmin.deleteAccount.downloadHint")}</span>
              </div>
            </form>
            {/* The confirmation is a form of its own, so it stands beside this one, not in it. */}
            {remove.needsStepUp ? (
              <StepUp twoFactor={twoFactorOn(me.data)} onConfirmed={remove.resume} />
            ) : (
              <Button type="submit" form={formId} variant="danger" disabled={!ready} loading={remove.mutation.isPending}>
                {t("workspaceAdmin.deleteAccount.submit")}
              </Button>
            )}
          </div>
        )}
      </DialogContent>
    </Dialog>
  );
}
