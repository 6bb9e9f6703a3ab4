// The Info tab of the right sidebar: who created and last changed the open note, where it lies, its
// size and versions, and who can open it. It asks the server again when the note's synced version
// changes, not while it is being typed.
import { partialMatchKey, useQuery, type QueryKey } from "@tanstack/react-query";
import { dirname } from "@korvel/core";
import { Button } from "@korvel/ui";
import { PanelEmpty } from "../../components/frame";
import { errorMessage } from "../../lib/api";
import { formatDateTime, t } from "../../lib/messages";
import { meQuery } from "../../lib/queries";
import { useLayout, useVaultState, useWorkspace } from "../context";
import * as L from "../layout";
import { noteInfoFileKey, noteInfoQuery, personName, sizeText, type Person } from "./access";
import { AccessSummary } from "./AccessSummary";
import "./tools.css";

function when(time: string, who: Person | undefined): string {
  const at = formatDateTime(time);
  return who ? t("access.info.by", { when: at, who: personName(who) }) : at;
}

/** The file the active tab shows; none for an empty pane or a special tab. */
export function useActiveFile(): string | null {
  return useLayout((l) => {
    const path = L.activeFile(l);
    return path === null || L.isSpecialTab(path) ? null : path;
  });
}

export function InfoPanel() {
  const c = useWorkspace();
  const remote = c.session.remoteVaultId;
  const path = useActiveFile();
  const fileId = useVaultState(() => (path === null ? null : c.session.fileId(path)));
  const version = useVaultState(() => (path === null ? null : c.session.versionId(path)));
  const me = useQuery({ ...meQuery, enabled: remote !== null });
  const info = useQuery({
    ...noteInfoQuery(remote ?? "", fileId ?? "", version),
    enabled: remote !== null && fileId !== null,
    // While the same note is asked again its last answer stays; another note's never shows.
    placeholderData: (previous, query?: { queryKey: QueryKey }) =>
      query && partialMatchKey(query.queryKey, noteInfoFileKey(remote ?? "", fileId ?? "")) ? previous : undefined,
  });

  if (path === null) return <PanelEmpty message={t("access.info.noNote")} />;
  if (remote === null) return <PanelEmpty message={t("access.info.localOnly")} />;
  if (fileId === null) return <PanelEmpty message={t("access.info.notSynced")} />;
  if (info.isError) return <PanelEmpty message={errorMessage(info.error)} />;
  if (!info.data) return <PanelEmpty message={t("access.info.loading")} />;
  const note = info.data;
  const folder = dirname(note.path);
  return (
    <div className="kv-tools-panel">
      <dl className="kv-tools-facts">
        <dt>{t("access.info.created")}</dt>
        <dd>{when(note.created_at, note.created_by)}</dd>
        <dt>{t("access.info.modified")}</dt>
        <dd>{when(note.modified_at, note.modified_by)}</dd>
        <dt>{t("access.info.location")}</dt>
        <dd title={folder || undefined}>{folder || t("access.info.root")}</dd>
        <dt>{t("access.info.size")}</dt>
        <dd>{sizeText(note.size)}</dd>
        <dt>{t("access.info.versions")}</dt>
        <dd>
          {note.versions}{" "}
          <Button variant="link" onClick={() => c.openDialog({ kind: "history", path })}>
            {t("access.info.history")}
          </Button>
        </dd>
      </dl>
      <section className="kv-tools-section" aria-label={t("access.info.sharedWith")}>
        <h3 className="kv-tools-section__title">{t("access.info.sharedWith")}</h3>
        <AccessSummary access={note.access} me={me.data?.id} shares={note.shared_with} />
        {note.access.can_manage && (
          <Button variant="secondary" size="sm" onClick={() => c.openDialog({ kind: "access", path, folder: false })}>
            {t("access.info.manage")}
          </Button>
        )}
      </section>
    </div>
  );
}
