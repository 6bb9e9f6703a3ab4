// A note's versions with a line diff against its current text and restoring one; the conflict banner
// above a note that two devices changed at once and the dialog that compares the two versions.
import "./live.css";
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { conflictCopies, conflictOriginal, diffStats, lineDiff, noteTitle } from "@korvel/core";
import { Button, Dialog, DialogContent, cn } from "@korvel/ui";
import { errorMessage } from "../../lib/api";
import { plural, t } from "../../lib/messages";
import { deviceKey, storageGet } from "../../lib/session";
import { useVaultState, useWorkspace } from "../context";
import { blobTextQuery, useRestoreVersion, versionsQuery, type Version } from "./queries";

const when = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });
const timeOf = (iso: string) => when.format(new Date(iso));

/** What a version did, and where, as the list reads it. */
export function describeVersion(v: Version, thisDevice: string | undefined): string {
  const where = !v.device_id ? "" : v.device_id === thisDevice ? "Here" : "Elsewhere";
  let what: string;
  if (v.deleted || v.op === "delete") what = t(`vaultUi.history.deleted${where}`);
  else if (v.op === "rename") what = t(`vaultUi.history.moved${where}`, { path: v.path });
  else what = t(`vaultUi.history.edited${where}`);
  const who = v.author_name || v.author_email;
  return who ? `${what} · ${t("access.history.by", { who })}` : what;
}

export function DiffView({ from, to, fromLabel, toLabel }: { from: string; to: string; fromLabel: string; toLabel: string }) {
  const lines = lineDiff(from, to);
  const { added, removed } = diffStats(lines);
  return (
    <div className="kv-diff">
      <p className="kv-diff__head">
        {t("vaultUi.history.diffRange", { from: fromLabel, to: toLabel })}{" "}
        <span className="kv-diff__added">{t("vaultUi.history.added", { count: added })}</span>
        {", "}
        <span className="kv-diff__removed">{t("vaultUi.history.removed", { count: removed })}</span>{" "}
        {plural(added + removed, "vaultUi.history.lines.one", "vaultUi.history.lines.other")}
      </p>
      <div className="kv-diff__block" role="group" aria-label={t("vaultUi.history.changes")}>
        {lines.length === 0 && <p className="kv-diff__empty">{t("vaultUi.history.empty")}</p>}
        {lines.map((l, i) => (
          <div key={i} className={cn("kv-diff__line", `kv-diff__line--${l.kind}`)}>
            <span className="kv-diff__mark" aria-hidden="true">{l.kind === "add" ? "+" : l.kind === "del" ? "−" : " "}</span>
            {l.kind === "add" && <span className="kv-sr-only">{t("vaultUi.history.addedLine")}</span>}
            {l.kind === "del" && <span className="kv-sr-only">{t("vaultUi.history.removedLine")}</span>}
            <span className="kv-diff__text">{l.text}</span>
          </div>
        ))}
      </div>
    </div>
  );
}

function VersionText({ vaultId, version, current }: { vaultId: string; version: Version; current: string }) {
  const text = useQuery({ ...blobTextQuery(vaultId, version.blob_hash ?? ""), enabled: !!version.blob_hash });
  if (!version.blob_hash) return <DiffView from="" to={current} fromLabel={timeOf(version.created_at)} toLabel={t("vaultUi.history.now")} />;
  if (text.isPending) return <p>{t("vaultUi.history.loading")}</p>;
  if (text.isError) return <p role="alert">{errorMessage(text.error)}</p>;
  return <DiffView from={text.data} to={current} fromLabel={timeOf(version.created_at)} toLabel={t("vaultUi.history.now")} />;
}

export function HistoryDialog({ path, onClose }: { path: string; onClose: () => void }) {
  const c = useWorkspace();
  const vaultId = c.session.remoteVaultId ?? "";
  const fileId = c.session.fileId(path);
  const versions = useQuery({ ...versionsQuery(vaultId, path, fileId ?? ""), enabled: fileId !== null && vaultId !== "", refetchOnMount: "always" });
  const [chosen, setChosen] = useState<Version | null>(null);
  const current = useVaultState(() => c.session.text(path) ?? "");
  const restore = useRestoreVersion(vaultId, () => c.session.syncNow(), { onSuccess: onClose });
  const device = storageGet(deviceKey);
  const list = versions.data ?? [];

  let body;
  if (fileId === null || (versions.isSuccess && list.length === 0)) body = <p>{t("vaultUi.history.none")}</p>;
  else if (versions.isError && list.length === 0) body = <p role="alert">{errorMessage(versions.error)}</p>;
  else if (list.length === 0) body = <p>{t("vaultUi.history.loadingVersions")}</p>;
  else {
    body = (
      <div className="kv-history">
        <ul className="kv-history__list" aria-label={t("vaultUi.history.versions")}>
          {list.map((v, i) => (
            <li key={v.id}>
              <button type="button" aria-pressed={chosen?.id === v.id} className="kv-history__version" onClick={() => setChosen(v)}>
                <span>
                  {timeOf(v.created_at)}
                  {i === 0 && <> {t("vaultUi.history.current")}</>}
                </span>
                <span className="kv-history__what">{describeVersion(v, device)}</span>
              </button>
            </li>
          ))}
        </ul>
        <div className="kv-history__detail">
          {chosen === null && <p>{t("vaultUi.history.choose")}</p>}
          {chosen !== null && (chosen.deleted ? <p>{t("vaultUi.history.deletedVersion")}</p> : <VersionText vaultId={vaultId} version={chosen} current={current} />)}
          {restore.isError && <p role="alert">{errorMessage(restore.error)}</p>}
        </div>
      </div>
    );
  }

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        className="kv-history-dialog"
        title={t("vaultUi.history.title", { name: noteTitle(path) })}
        footer={
          <Button
            disabled={chosen === null || chosen.deleted || chosen.id === list[0]?.id}
            loading={restore.isPending}
            onClick={() => chosen && restore.mutate(chosen)}
          >
            {t("vaultUi.history.restore")}
          </Button>
        }
      >
        {body}
      </DialogContent>
    </Dialog>
  );
}

/** Above a note: it is a conflict copy of another, or other versions of it came from a conflict. */
export function ConflictBanner({ path }: { path: string }) {
  const c = useWorkspace();
  const paths = useVaultState((s) => s.paths);
  const original = conflictOriginal(path);
  if (original !== null && paths.includes(original)) {
    return (
      <div className="kv-conflict-banner" role="status">
        <span>{t("vaultUi.history.conflictCopy", { name: noteTitle(original) })}</span>
        <Button size="sm" variant="secondary" onClick={() => c.openDialog({ kind: "conflict", path: original, copy: path })}>
          {t("vaultUi.history.compare")}
        </Button>
      </div>
    );
  }
  const copies = conflictCopies(path, paths);
  if (copies.length === 0) return null;
  return (
    <div className="kv-conflict-banner" role="status">
      <span>
        {copies.length === 1 ? t("vaultUi.history.otherVersions.one") : t("vaultUi.history.otherVersions.other", { count: copies.length })}
      </span>
      <Button size="sm" variant="secondary" onClick={() => c.openDialog({ kind: "conflict", path, copy: copies[0]! })}>
        {t("vaultUi.history.compare")}
      </Button>
    </div>
  );
}

export function ConflictDialog({ path, copy, onClose }: { path: string; copy: string; onClose: () => void }) {
  const c = useWorkspace();
  const [busy, setBusy] = useState(false);
  const mine = useVaultState(() => c.session.text(path) ?? "");
  const theirs = useVaultState(() => c.session.text(copy) ?? "");
  const resolve = async (useOther: boolean) => {
    setBusy(true);
    try {
      if (useOther) c.session.replace(path, theirs);
      // Through the controller, so tabs showing the copy close too and let go of it.
      await c.remove(copy);
    } catch {
      // The copy stays in the vault, and its banner with it.
    } finally {
      setBusy(false);
      onClose();
    }
  };
  return (
    <Dialog open onOpenChange={(open) => !open && !busy && onClose()}>
      <DialogContent
        className="kv-history-dialog"
        title={t("vaultUi.history.conflictTitle", { name: noteTitle(path) })}
        description={t("vaultUi.history.conflictDescription")}
        footer={
          <>
            <Button variant="secondary" disabled={busy} onClick={onClose}>
              {t("vaultUi.history.keepBoth")}
            </Button>
            <Button variant="secondary" loading={busy} onClick={() => void resolve(true)}>
              {t("vaultUi.history.useOther")}
            </Button>
            <Button loading={busy} onClick={() => void resolve(false)}>
              {t("vaultUi.history.keepThis")}
            </Button>
          </>
        }
      >
        <DiffView from={mine} to={theirs} fromLabel={t("vaultUi.history.thisNote")} toLabel={t("vaultUi.history.otherVersion", { name: noteTitle(copy) })} />
      </DialogContent>
    </Dialog>
  );
}
