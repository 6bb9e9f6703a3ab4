// The General section: renaming (admins and up), handing the workspace to another member and deleting
// it (the owner), and leaving it (everyone but the owner).
import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { Button, TextField } from "@korvel/ui";
import { Section } from "../components/frame";
import { t } from "../lib/messages";
import { ask } from "../platform/dialogs";
import { membersQuery } from "../lib/queries";
import { Failure, firstFailure, SettingsBox } from "../components/boxes";
import { Select } from "../components/Select";
import { FieldRow, type SectionProps } from "./parts";
import { useDeleteWorkspace, useLeaveWorkspace, useRenameWorkspace, useTransferWorkspace, type WorkspaceRecord } from "./queries";
import { atLeast } from "./roles";

const MAX_NAME = 100;

function RenameForm({ workspace, onRename, busy }: { workspace: WorkspaceRecord; onRename: (name: string) => Promise<unknown>; busy: boolean }) {
  // Null until edited: the field shows the workspace's name as it is now.
  const [typed, setTyped] = useState<string | null>(null);
  const ready = typed !== null && typed.trim() !== "";
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (ready) onRename(typed.trim()).then(() => setTyped(null), () => undefined);
  };
  return (
    <form className="kv-settings-form" onSubmit={submit} noValidate>
      <FieldRow>
        <TextField
          label={t("workspaceAdmin.manage.name")}
          maxLength={MAX_NAME}
          autoComplete="off"
          value={typed ?? workspace.name}
          onChange={(e) => setTyped(e.target.value)}
        />
        <Button type="submit" variant="secondary" disabled={!ready} loading={busy}>
          {t("workspaceAdmin.manage.rename")}
        </Button>
      </FieldRow>
    </form>
  );
}

function TransferForm({ workspaceId, onTransfer, busy }: { workspaceId: string; onTransfer: (userId: string) => void; busy: boolean }) {
  const members = useQuery(membersQuery(workspaceId));
  const [chosen, setChosen] = useState("");
  // Guests cannot own a workspace, and the owner already does.
  const candidates = (members.data ?? []).filter((m) => m.role === "admin" || m.role === "member");
  return (
    <FieldRow>
      <Select
        className="kv-ws-picker"
        label={t("workspaceAdmin.manage.transferTo")}
        value={chosen}
        onChange={setChosen}
        options={[{ value: "", label: t("workspaceAdmin.manage.chooseMember") }, ...candidates.map((m) => ({ value: m.user_id, label: m.email }))]}
      />
      <Button variant="secondary" disabled={chosen === ""} loading={busy} onClick={() => onTransfer(chosen)}>
        {t("workspaceAdmin.manage.transfer")}
      </Button>
    </FieldRow>
  );
}

export function General({ workspace }: SectionProps) {
  const navigate = useNavigate();
  const id = workspace.id;
  const gone = { onSuccess: () => void navigate({ to: "/" }) };
  const rename = useRenameWorkspace(id);
  const transfer = useTransferWorkspace(id);
  const remove = useDeleteWorkspace(id, gone);
  const leave = useLeaveWorkspace(id, gone);
  const owner = workspace.role === "owner";
  const confirmDelete = async () => {
    if (await ask(t("workspaceAdmin.manage.confirmDelete", { name: workspace.name }))) remove.mutate();
  };
  return (
    <Section title={t("workspaceAdmin.general")}>
      <SettingsBox>
        <Failure error={firstFailure(rename.error, leave.error, transfer.error, remove.error)} />
        {atLeast(workspace.role, "admin") && <RenameForm workspace={workspace} onRename={rename.mutateAsync} busy={rename.isPending} />}
        {owner && <TransferForm workspaceId={id} onTransfer={(userId) => transfer.mutate(userId)} busy={transfer.isPending} />}
        {owner ? (
          <Button variant="danger" loading={remove.isPending} onClick={() => void confirmDelete()}>
            {t("workspaceAdmin.manage.delete")}
          </Button>
        ) : (
          <Button variant="secondary" loading={leave.isPending} onClick={() => leave.mutate()}>
            {t("workspaceAdmin.manage.leave")}
          </Button>
        )}
      </SettingsBox>
    </Section>
  );
}
