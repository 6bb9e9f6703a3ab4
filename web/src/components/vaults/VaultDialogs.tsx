// Renaming and deleting an account vault. The server decides who may (a vault's admins, a personal
// vault's owner); a refusal shows in the dialog.
import { useId, useRef, useState, type FormEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useNavigate, useRouter } from "@tanstack/react-router";
import type { Vault } from "@korvel/sync";
import { Button, Dialog, DialogContent, TextField } from "@korvel/ui";
import { FormAlert } from "../auth/FormAlert";
import { errorMessage, fieldErrors } from "../../lib/api";
import { t } from "../../lib/messages";
import { tell } from "../../platform/dialogs";
import { forgetVault, useDeleteVault, useRenameVault } from "../../lib/queries";
import { isDesktop } from "../../platform/platform";
import { desktopFolders } from "../../platform/desktopFolders";
import { isWithin } from "../frame/SidebarParts";

const NAME_MAX = 100;

export function RenameVaultDialog({ vault, onClose }: { vault: Vault; onClose: () => void }) {
  const rename = useRenameVault(vault.id);
  const [name, setName] = useState(vault.name);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const formId = useId();
  const nameError = fieldErrors(error).name;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const trimmed = name.trim();
    if (trimmed === "" || busy) return;
    if (trimmed === vault.name.trim()) {
      onClose();
      return;
    }
    setBusy(true);
    try {
      await rename.mutateAsync(trimmed);
      onClose();
    } catch (failure) {
      setError(failure);
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        title={t("vaultMenu.renameTitle")}
        footer={
          <>
            <Button variant="secondary" onClick={onClose}>
              {t("vaultUi.settings.cancel")}
            </Button>
            <Button type="submit" form={formId} loading={busy} disabled={name.trim() === ""}>
              {t("vaultUi.settings.save")}
            </Button>
          </>
        }
      >
        <form id={formId} onSubmit={(e) => void submit(e)} className="kv-vault-form">
          {error !== null && !nameError && <FormAlert tone="error">{errorMessage(error)}</FormAlert>}
          <TextField
            label={t("vaultUi.settings.vaultName")}
            value={name}
            maxLength={NAME_MAX}
            autoFocus
            autoComplete="off"
            error={nameError}
            onChange={(e) => {
              setName(e.target.value);
              setError(null);
            }}
          />
        </form>
      </DialogContent>
    </Dialog>
  );
}

export function DeleteVaultDialog({ vault, onClose }: { vault: Vault; onClose: () => void }) {
  const queries = useQueryClient();
  const deleteVault = useDeleteVault(vault.id);
  const navigate = useNavigate();
  const router = useRouter();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const here = () => router.state.location.pathname;

  const remove = async () => {
    setBusy(true);
    try {
      await deleteVault.mutateAsync();
    } catch (failure) {
      setError(failure);
      setBusy(false);
      return;
    }
    if (isWithin(here(), `/vault/${encodeURIComponent(vault.id)}`)) await navigate({ to: "/" });
    const loading = desktopFolders();
    if (loading) {
      // Loaded only here: the vault lists are part of the first page, the folder sync is not.
      const folders = await loading;
      try {
        // The folder's window steps aside first, so nothing writes into it while it goes.
        await folders.trashAccountFolder(vault.id, async (localId) => {
          if (isWithin(here(), `/local/${encodeURIComponent(localId)}`)) await navigate({ to: "/" });
        });
      } catch (failure) {
        await tell(t("vaultMenu.folderFailed", { error: errorMessage(failure) }));
      }
    }
    await forgetVault(queries, vault.id);
    onClose();
  };

  const description = isDesktop ? `${t("vaultMenu.deleteDescription")} ${t("vaultMenu.deleteFolder")}` : t("vaultMenu.deleteDescription");
  return (
    <Dialog open onOpenChange={(open) => !open && !busy && onClose()}>
      <DialogContent
        title={t("vaultMenu.deleteTitle", { name: vault.name })}
        description={description}
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          cancel.current?.focus();
        }}
        footer={
          <>
            <Button ref={cancel} variant="secondary" onClick={onClose} disabled={busy}>
              {t("vaultUi.dialogs.cancel")}
            </Button>
            <Button variant="danger" loading={busy} onClick={() => void remove()}>
              {t("vaultMenu.deleteConfirm")}
            </Button>
          </>
        }
      >
        {error !== null && <FormAlert tone="error">{errorMessage(error)}</FormAlert>}
      </DialogContent>
    </Dialog>
  );
}
