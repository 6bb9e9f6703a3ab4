// The small file dialogs: rename a note or folder, make a folder, delete a note or folder, close a
// note or the window while text could not be saved.
import { useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from "react";
import { basename, noteTitle, pathKey, tryNormalizePath } from "@korvel/core";
import { Button, Dialog, DialogContent, TextField } from "@korvel/ui";
import { errorMessage } from "../lib/api";
import { plural, t } from "../lib/messages";
import { refusal, type DialogState } from "./controller";
import { useVaultState, useWorkspace } from "./context";
import * as L from "./layout";
import "./workspace.css";

type Of<K extends DialogState["kind"]> = { dialog: Extract<DialogState, { kind: K }> };

/** A dialog with one name field whose submit may be refused with a text shown under the field. */
function NameDialog(props: {
  title: string;
  description?: ReactNode;
  initial: string;
  action: string;
  submit: (name: string) => Promise<string | null> | string | null;
}) {
  const c = useWorkspace();
  const [name, setName] = useState(props.initial);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const formId = useId();

  const onSubmit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    setBusy(true);
    let refused: string | null;
    try {
      refused = await props.submit(name);
    } catch (failure) {
      refused = errorMessage(failure);
    }
    setBusy(false);
    if (refused !== null) setError(refused);
  };

  return (
    <Dialog open onOpenChange={(open) => !open && c.closeDialog()}>
      <DialogContent
        title={props.title}
        description={props.description}
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          input.current?.focus();
          input.current?.select();
        }}
        footer={
          <>
            <Button variant="secondary" onClick={() => c.closeDialog()}>
              {t("vaultUi.dialogs.cancel")}
            </Button>
            <Button type="submit" form={formId} loading={busy}>
              {props.action}
            </Button>
          </>
        }
      >
        <form id={formId} onSubmit={onSubmit}>
          <TextField
            ref={input}
            label={t("vaultUi.dialogs.name")}
            value={name}
            error={error ?? undefined}
            autoComplete="off"
            spellCheck={false}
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

export function RenameDialog({ dialog: { path, folder } }: Of<"rename">) {
  const c = useWorkspace();
  return (
    <NameDialog
      title={t(folder ? "vaultUi.dialogs.renameFolder" : "vaultUi.dialogs.renameNote")}
      initial={folder ? basename(path) : noteTitle(path)}
      action={t("vaultUi.dialogs.rename")}
      submit={async (name) => {
        const refused = refusal(folder ? await c.renameFolder(path, name) : await c.renameNote(path, name));
        if (refused === null) c.closeDialog();
        return refused;
      }}
    />
  );
}

export function NewFolderDialog({ dialog: { parent } }: Of<"new-folder">) {
  const c = useWorkspace();
  return (
    <NameDialog
      title={t("vaultUi.dialogs.newFolder")}
      description={parent === "" ? undefined : t("vaultUi.dialogs.newFolderIn", { folder: parent })}
      initial=""
      action={t("vaultUi.dialogs.create")}
      submit={(name) => {
        const refused = c.folderNameError(name);
        if (refused !== null) return refused;
        const folder = parent === "" ? name.trim() : `${parent}/${name.trim()}`;
        const key = pathKey(folder) + "/";
        if (c.session.store.get().paths.some((p) => pathKey(p).startsWith(key))) return t("vaultUi.dialogs.folderExists");
        // ".." or a reserved name passes the character check but is no folder a vault can hold.
        if (tryNormalizePath(`${folder}/Untitled.md`) === null) return t("notices.move.badPath", { path: folder });
        c.closeDialog();
        // A vault is files: the folder exists through its first note, written at once.
        c.newNote(folder, { keep: true });
        return null;
      }}
    />
  );
}

// Only a server keeps earlier versions; a vault without one sends deleted files to the system's trash.
function deleteDescription(remote: boolean, folder: boolean, count: number): string {
  if (remote) {
    return folder
      ? plural(count, "vaultUi.dialogs.deleteFolderDescription.one", "vaultUi.dialogs.deleteFolderDescription.other")
      : t("vaultUi.dialogs.deleteNoteDescription");
  }
  return folder
    ? plural(count, "vaultUi.dialogs.trashFolderDescription.one", "vaultUi.dialogs.trashFolderDescription.other")
    : t("vaultUi.dialogs.trashNoteDescription");
}

export function DeleteDialog({ dialog: { path, folder } }: Of<"delete">) {
  const c = useWorkspace();
  const [count] = useState(() => (folder ? c.session.store.get().paths.filter((p) => p.startsWith(path + "/")).length : 1));
  const [busy, setBusy] = useState(false);
  const cancel = useRef<HTMLButtonElement>(null);
  const name = folder ? path : noteTitle(path);

  const remove = async () => {
    setBusy(true);
    try {
      await (folder ? c.removeFolder(path) : c.remove(path));
    } catch {
      // What could not be deleted stays in the vault and the tree.
    }
    c.closeDialog();
  };

  return (
    <Dialog open onOpenChange={(open) => !open && c.closeDialog()}>
      <DialogContent
        title={t(folder ? "vaultUi.dialogs.deleteFolderTitle" : "vaultUi.dialogs.deleteNoteTitle", { name })}
        description={deleteDescription(c.remote, folder, count)}
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          cancel.current?.focus();
        }}
        footer={
          <>
            <Button ref={cancel} variant="secondary" onClick={() => c.closeDialog()}>
              {t("vaultUi.dialogs.cancel")}
            </Button>
            <Button variant="danger" loading={busy} onClick={() => void remove()}>
              {t("vaultUi.dialogs.delete")}
            </Button>
          </>
        }
      />
    </Dialog>
  );
}

/** A question before something with text not saved closes: keep it open (focused first), or close anyway. */
function CloseQuestion({ title, description, keep, close }: { title: string; description?: string; keep: () => void; close: () => void }) {
  const keepButton = useRef<HTMLButtonElement>(null);
  return (
    <Dialog open onOpenChange={(open) => !open && keep()}>
      <DialogContent
        title={title}
        description={description}
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          keepButton.current?.focus();
        }}
        footer={
          <>
            <Button ref={keepButton} variant="secondary" onClick={keep}>
              {t("panels.pane.keepOpen")}
            </Button>
            <Button variant="danger" onClick={close}>
              {t("panels.pane.closeAnyway")}
            </Button>
          </>
        }
      />
    </Dialog>
  );
}

export function CloseUnsavedDialog({ dialog: { paneId, path } }: Of<"close-unsaved">) {
  const c = useWorkspace();
  const reason = useVaultState(() => c.unsavedReason(path));
  const close = () => {
    c.closeDialog();
    c.layout.update((l) => L.closeTab(l, paneId, path));
  };
  // A save that goes through meanwhile leaves nothing to ask about: the note closes as asked.
  useEffect(() => {
    if (reason === null) close();
  });
  return (
    <CloseQuestion
      title={t("panels.pane.closeUnsavedTitle", { title: noteTitle(path) })}
      description={reason === null ? undefined : t("panels.pane.closeUnsavedDescription", { reason })}
      keep={() => c.closeDialog()}
      close={close}
    />
  );
}

export function CloseWindowDialog() {
  const c = useWorkspace();
  const failure = useVaultState((s) => s.saveFailure);
  return (
    <CloseQuestion
      title={t("panels.workspace.closeWindowTitle")}
      description={
        failure === null
          ? t("panels.workspace.closeWindowPending")
          : t("panels.workspace.closeWindowUnsaved", { reason: c.saveFailureText(failure.error) })
      }
      keep={() => c.answerCloseWindow(false)}
      close={() => c.answerCloseWindow(true)}
    />
  );
}
