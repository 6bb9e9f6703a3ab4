// The knowledge-base part of the vault settings: whether the vault is indexed, which folders and
// whether Drive references are left out, the index status, and indexing again. The server refuses
// everyone but the vault's admins, and then the part shows nothing.
import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, Switch, TextField } from "@korvel/ui";
import { t } from "../../lib/messages";
import { Failure } from "../../components/boxes";
import { cleanKbFolder, kbSettingsQuery, kbStatusQuery, useReindexKnowledgeBase, useSaveKbSettings, type KBSettings, type KBStatus } from "./kb";
import { ToolSection } from "./parts";

function statusLine(status: KBStatus): string {
  if (!status.available) return t("vaultUi.kb.unavailable");
  if (!status.indexed) return t("vaultUi.kb.notIndexed");
  const counts = { documents: status.documents, chunks: status.chunks, pending: status.pending };
  return t(status.pending > 0 ? "vaultUi.kb.indexedPending" : "vaultUi.kb.indexed", counts);
}

export function KnowledgeBaseSection({ vaultId }: { vaultId: string }) {
  const settings = useQuery(kbSettingsQuery(vaultId));
  const status = useQuery({ ...kbStatusQuery(vaultId), enabled: settings.isSuccess });
  const [folder, setFolder] = useState("");
  const save = useSaveKbSettings(vaultId, { onSuccess: () => setFolder("") });
  const reindex = useReindexKnowledgeBase(vaultId, { onMutate: () => save.reset() });
  if (!settings.data) return null;
  const current = settings.data;
  const change = (patch: Partial<KBSettings>) => {
    reindex.reset();
    save.mutate({ ...current, ...patch });
  };
  const leaveOut = (e: FormEvent) => {
    e.preventDefault();
    const cleaned = cleanKbFolder(folder);
    if (cleaned === "") return;
    if (current.excluded_folders.includes(cleaned)) setFolder("");
    else change({ excluded_folders: [...current.excluded_folders, cleaned] });
  };
  const busy = save.isPending;

  return (
    <ToolSection title={t("vaultUi.kb.title")} intro={t("vaultUi.kb.intro")}>
      <Failure error={save.error ?? reindex.error} />
      {status.data && (
        <p role="status" aria-label={t("vaultUi.kb.status")} className="kv-tools-muted">
          {statusLine(status.data)}
        </p>
      )}
      <Switch label={t("vaultUi.kb.include")} checked={current.included} disabled={busy} onCheckedChange={(on) => change({ included: on })} />
      {current.excluded_folders.length > 0 && (
        <>
          <p className="kv-tools-muted">{t("vaultUi.kb.excluded")}</p>
          <ul className="kv-tools-list" aria-label={t("vaultUi.kb.excluded")}>
            {current.excluded_folders.map((f) => (
              <li key={f} className="kv-tools-item">
                <span className="kv-tools-item__text">{f}/</span>
                <Button variant="secondary" size="sm" disabled={busy} onClick={() => change({ excluded_folders: current.excluded_folders.filter((x) => x !== f) })}>
                  {t("vaultUi.kb.includeFolder")}
                </Button>
              </li>
            ))}
          </ul>
        </>
      )}
      <form className="kv-tools-row kv-tools-row--fields" aria-label={t("vaultUi.kb.excludeForm")} onSubmit={leaveOut}>
        <TextField
          label={t("vaultUi.kb.folder")}
          placeholder={t("vaultUi.kb.folderPlaceholder")}
          value={folder}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => setFolder(e.target.value)}
        />
        <Button type="submit" variant="secondary" disabled={folder.trim() === "" || busy}>
          {t("vaultUi.kb.excludeFolder")}
        </Button>
      </form>
      <Switch label={t("vaultUi.kb.excludeDrive")} checked={current.exclude_drive} disabled={busy} onCheckedChange={(on) => change({ exclude_drive: on })} />
      {status.data && status.data.failures.length > 0 && (
        <>
          <p className="kv-tools-muted">{t("vaultUi.kb.failures")}</p>
          <ul className="kv-tools-list" aria-label={t("vaultUi.kb.failuresList")}>
            {status.data.failures.map((f) => (
              <li key={f.path} className="kv-tools-item__meta">
                {f.path}: {f.error}
              </li>
            ))}
          </ul>
        </>
      )}
      {status.data?.indexed && (
        <Button variant="secondary" loading={reindex.isPending} onClick={() => reindex.mutate()}>
          {t("vaultUi.kb.reindex")}
        </Button>
      )}
    </ToolSection>
  );
}
