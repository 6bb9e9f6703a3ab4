// Publishing one note as a web page at an address of the person's choice, optionally behind a
// password, and taking it down again. The vault is synced first, so that the note exists on the server.
import { useId, useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { noteTitle } from "@korvel/core";
import { Button, Dialog, DialogContent, Spinner, Switch, TextField } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { CopyButton, useCopied } from "../../components/copy";
import { errorMessage, fieldErrors } from "../../lib/api";
import { t } from "../../lib/messages";
import type { DialogState } from "../controller";
import { useWorkspace } from "../context";
import { needsPassword, passwordOn, publishBody, publishedQuery, usePublishNote, useUnpublishNote, type PublishForm } from "./sharing";
import { useServerNote } from "./useServerNote";
import "./tools.css";

const UNTOUCHED: PublishForm = { password: "" };

export function PublishDialog({ dialog: { path } }: { dialog: Extract<DialogState, { kind: "publish" }> }) {
  const c = useWorkspace();
  const vaultId = c.session.remoteVaultId ?? "";
  const note = useServerNote(path);
  const published = useQuery({ ...publishedQuery(vaultId), enabled: note.ready });
  const [form, setForm] = useState<PublishForm>(UNTOUCHED);
  const [copied, copy] = useCopied<string>();
  const [notSynced, setNotSynced] = useState(false);
  const formId = useId();
  const page = note.fileId === null ? undefined : published.data?.find((p) => p.file_id === note.fileId);
  const publish = usePublishNote(vaultId, note.fileId, { onSuccess: () => setForm(UNTOUCHED) });
  const unpublish = useUnpublishNote(vaultId, note.fileId, { onMutate: () => publish.reset() });

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (note.fileId === null) {
      setNotSynced(true);
      return;
    }
    publish.mutate(publishBody(form, page));
  };

  const fields = fieldErrors(publish.error);
  const otherFailure = publish.error && !fields.slug && !fields.password ? publish.error : unpublish.error ?? published.error;
  const checking = !note.ready || published.isLoading;
  const on = passwordOn(form, page);

  return (
    <Dialog open onOpenChange={(o) => !o && c.closeDialog()}>
      <DialogContent
        title={t("vaultUi.publish.title", { name: noteTitle(path) })}
        description={t("vaultUi.publish.description")}
        footer={
          <>
            <Button variant="secondary" onClick={() => c.closeDialog()}>
              {t("vaultUi.publish.close")}
            </Button>
            <Button type="submit" form={formId} disabled={checking || needsPassword(form, page)} loading={publish.isPending}>
              {page ? t("vaultUi.publish.update") : t("vaultUi.publish.publish")}
            </Button>
          </>
        }
      >
        <div className="kv-tools-stack">
          {notSynced && <FormAlert tone="error">{t("vaultUi.publish.notSynced")}</FormAlert>}
          {otherFailure && <FormAlert tone="error">{errorMessage(otherFailure)}</FormAlert>}
          {checking ? (
            <p role="status" className="kv-tools-status">
              <Spinner size="sm" />
              {t("vaultUi.publish.checking")}
            </p>
          ) : (
            <form id={formId} className="kv-tools-form" onSubmit={submit} noValidate>
              {page && (
                <div className="kv-tools-card kv-tools-stack">
                  <p className="kv-tools-summary">
                    {t(page.protected ? "vaultUi.publish.publishedProtectedAt" : "vaultUi.publish.publishedAt")}{" "}
                    <a className="kv-link" href={page.url} target="_blank" rel="noopener noreferrer">
                      {page.url}
                    </a>
                  </p>
                  <div className="kv-tools-row">
                    <CopyButton
                      words={{ copy: "vaultUi.publish.copyLink", copied: "vaultUi.publish.copied" }}
                      copied={copied !== undefined}
                      onCopy={() => copy(page.url, page.url)}
                    />
                    <Button variant="danger" size="sm" loading={unpublish.isPending} onClick={() => unpublish.mutate()}>
                      {t("vaultUi.publish.unpublish")}
                    </Button>
                  </div>
                </div>
              )}
              <TextField
                label={t("vaultUi.publish.address")}
                description={t("vaultUi.publish.addressHelp")}
                value={form.slug ?? page?.slug ?? ""}
                placeholder={page?.slug ?? "my-note"}
                error={fields.slug}
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => setForm((f) => ({ ...f, slug: e.target.value }))}
              />
              <Switch label={t("vaultUi.publish.requirePassword")} checked={on} onCheckedChange={(value) => setForm((f) => ({ ...f, requirePassword: value }))} />
              {on && (
                <TextField
                  type="password"
                  autoComplete="new-password"
                  label={page?.protected ? t("vaultUi.publish.newPassword") : t("common.password")}
                  value={form.password}
                  error={fields.password}
                  onChange={(e) => setForm((f) => ({ ...f, password: e.target.value }))}
                />
              )}
            </form>
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}
