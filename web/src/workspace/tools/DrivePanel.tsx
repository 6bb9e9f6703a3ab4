// The Drive tab of the right sidebar: the vault's Drive references with the notes that link them.
import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { noteTitle } from "@korvel/core";
import { Button, Icon, IconButton, Tooltip } from "@korvel/ui";
import { PanelEmpty } from "../../components/frame";
import { Failure } from "../../components/boxes";
import { errorMessage } from "../../lib/api";
import { isMessageKey, t } from "../../lib/messages";
import { useVaultState, useWorkspace } from "../context";
import { driveIcon, driveRefsQuery, useRemoveDriveReference, type DriveReference } from "./drive";
import "./tools.css";

function stateText(state: string): string | null {
  const key = `drive.state.${state}`;
  return state !== "ok" && isMessageKey(key) ? t(key) : null;
}

function Reference({ reference, notes, onRemove, removing }: { reference: DriveReference; notes: string[]; onRemove: () => void; removing: boolean }) {
  const c = useWorkspace();
  const icon = driveIcon(reference.icon_url);
  const state = stateText(reference.state);
  return (
    <li className="kv-tools-item">
      {icon ? <img src={icon} alt="" width={16} height={16} /> : <Icon name="file" />}
      <span className="kv-tools-item__text">
        <Tooltip content={t("drive.panel.open")}>
          <a className="kv-link" href={reference.url} target="_blank" rel="noopener noreferrer">
            {reference.title || reference.url}
          </a>
        </Tooltip>
        {state && <span className="kv-tools-item__meta">{state}</span>}
        {notes.length > 0 && (
          <span className="kv-tools-item__meta">
            {t("drive.panel.notes")}:{" "}
            {notes.map((path, i) => (
              <span key={path}>
                {i > 0 && ", "}
                <Button variant="link" onClick={() => c.open(path, { focus: true })}>
                  {noteTitle(path)}
                </Button>
              </span>
            ))}
          </span>
        )}
      </span>
      <IconButton size="sm" icon="close" label={t("drive.panel.remove", { title: reference.title })} loading={removing} onClick={onRemove} />
    </li>
  );
}

export function DrivePanel() {
  const c = useWorkspace();
  const vaultId = c.session.remoteVaultId;
  const refs = useQuery({ ...driveRefsQuery(vaultId ?? ""), enabled: vaultId !== null });
  const remove = useRemoveDriveReference(vaultId ?? "");
  const revision = useVaultState((s) => s.revision);
  // The notes whose current text holds each reference's Drive id; the texts change with the revision.
  const linkedFrom = useMemo(() => {
    const texts = revision >= 0 ? c.session.textFiles() : [];
    return new Map((refs.data ?? []).map((r) => [r.id, texts.filter((f) => f.content.includes(r.drive_file_id)).map((f) => f.path).sort()]));
  }, [c, refs.data, revision]);

  if (vaultId === null) return null;
  if (refs.isError) return <PanelEmpty message={errorMessage(refs.error)} />;
  if (!refs.data) return null;
  if (refs.data.length === 0) return <PanelEmpty message={t("drive.panel.empty")} />;
  return (
    <div className="kv-tools-panel">
      <Failure error={remove.error} />
      <ul className="kv-tools-list" aria-label={t("drive.title")}>
        {refs.data.map((r) => (
          <Reference key={r.id} reference={r} notes={linkedFrom.get(r.id) ?? []} removing={remove.isPending && remove.variables?.id === r.id} onRemove={() => remove.mutate(r)} />
        ))}
      </ul>
    </div>
  );
}
