// The vault settings dialog: the vault's name and its three folder settings, and for a vault with a
// server vault who it is shared with, its private and limited folders, its knowledge base and the
// export of every file.
import { useId, useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { type VaultSettings } from "@korvel/core";
import { Button, Dialog, DialogContent, TextField } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { errorMessage, fieldErrors } from "../../lib/api";
import { t, type MessageKey } from "../../lib/messages";
import { useRenameVault, vaultQuery, workspaceIdOf } from "../../lib/queries";
import { Failure } from "../../components/boxes";
import { useWorkspace } from "../context";
import { ExportSection } from "./ExportSection";
import { KnowledgeBaseSection } from "./KnowledgeBaseSection";
import { SharingSections } from "./SharingSection";
import "./tools.css";

const MAX_VAULT_NAME = 100;

const FOLDERS: { key: keyof VaultSettings; label: MessageKey; help: MessageKey }[] = [
  { key: "dailyFolder", label: "vaultUi.settings.dailyFolder", help: "vaultUi.settings.dailyFolderHelp" },
  { key: "templatesFolder", label: "vaultUi.settings.templatesFolder", help: "vaultUi.settings.templatesFolderHelp" },
  { key: "attachmentsFolder", label: "vaultUi.settings.attachmentsFolder", help: "vaultUi.settings.attachmentsFolderHelp" },
];

export function VaultSettingsDialog() {
  const c = useWorkspace();
  const remote = c.session.remoteVaultId;
  const rename = useRenameVault(remote ?? "");
  const record = useQuery({ ...vaultQuery(remote ?? ""), enabled: remote !== null });
  const [name, setName] = useState<string | undefined>(undefined);
  const [folders, setFolders] = useState<VaultSettings>(() => c.settings());
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);
  const formId = useId();
  const serverName = record.data?.name ?? "";
  const nameError = fieldErrors(failure).name;
  const workspaceId = workspaceIdOf(record.data);

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (saving) return;
    setSaving(true);
    setFailure(null);
    try {
      const typed = name?.trim();
      if (remote !== null && typed !== undefined && typed !== serverName) {
        await rename.mutateAsync(typed);
      }
      c.saveSettings(folders);
      c.closeDialog();
    } catch (error) {
      // A refused name leaves the folder settings unwritten and the dialog open.
      setFailure(error);
      setSaving(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => !open && c.closeDialog()}>
      <DialogContent
        className="kv-tools-wide"
        title={t("vaultUi.settings.title")}
        footer={
          <>
            <Button variant="secondary" onClick={() => c.closeDialog()}>
              {t("vaultUi.settings.cancel")}
            </Button>
            <Button type="submit" form={formId} loading={saving}>
              {t("vaultUi.settings.save")}
            </Button>
          </>
        }
      >
        <div className="kv-tools-stack">
          <form id={formId} className="kv-tools-form" onSubmit={save} noValidate>
            {failure !== null && !nameError && <FormAlert tone="error">{errorMessage(failure)}</FormAlert>}
            {remote !== null && (
              <TextField
                label={t("vaultUi.settings.vaultName")}
                value={name ?? serverName}
                maxLength={MAX_VAULT_NAME}
                error={nameError}
                autoComplete="off"
                onChange={(e) => setName(e.target.value)}
              />
            )}
            {FOLDERS.map(({ key, label, help }) => (
              <TextField
                key={key}
                label={t(label)}
                description={t(help)}
                value={folders[key]}
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => {
                  const value = e.target.value.replace(/^\/+/, "");
                  setFolders((f) => ({ ...f, [key]: value }));
                }}
              />
            ))}
          </form>
          {remote !== null && record.isError && <Failure error={record.error} />}
          {remote !== null && workspaceId && <SharingSections vaultId={remote} workspaceId={workspaceId} />}
          {remote !== null && <KnowledgeBaseSection vaultId={remote} />}
          {remote !== null && <ExportSection vaultId={remote} vaultName={serverName} />}
        </div>
      </DialogContent>
    </Dialog>
  );
}
