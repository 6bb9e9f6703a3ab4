// A note someone shared with the signed-in person, on its own page: edited live with everyone in it
// when the co-editing service answers, else saved through the notes API, where a newer version saved
// by someone else replaces the text shown.
import "@korvel/editor/src/editor.css";
import "./shared.css";
import { useEffect, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useParams } from "@tanstack/react-router";
import { EditorView } from "@codemirror/view";
import { ApiError } from "@korvel/api-client";
import { LiveNote, liveExtension } from "@korvel/collab";
import { createEditor, type KorvelEditor } from "@korvel/editor";
import { Icon, Spinner } from "@korvel/ui";
import { AppShell } from "../components/frame";
import { useWindowTitle } from "../components/useWindowTitle";
import { errorMessage } from "../lib/api";
import { collabUrl } from "../lib/config";
import { t } from "../lib/messages";
import { preferences } from "../lib/preferences";
import { sharedNotesQuery, sharedTitle, type SharedNote } from "../lib/queries";
import { accessToken, hasUser, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";
import { fetchSharedNote, saveSharedNote, type SharedNoteRecord } from "./queries";

export type SaveState = "loading" | "live" | "saving" | "saved" | "error" | "closed";

export const SAVE_DELAY_MS = 800;

/** Only outside addresses open, in a new window that cannot reach back. */
function openOutside(target: string): void {
  if (/^(https?|mailto):/i.test(target)) window.open(target, "_blank", "noopener,noreferrer");
}

function SharedNoteEditor({ vaultId, fileId, onName }: { vaultId: string; fileId: string; onName: (name: string) => void }) {
  const mount = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<SaveState>("loading");
  const [problem, setProblem] = useState<string | null>(null);
  const [editor, setEditor] = useState<KorvelEditor | null>(null);
  const nameRef = useRef(onName);
  nameRef.current = onName;
  const prefs = useStore(preferences);

  useEffect(() => {
    let open = true;
    let current: SaveState = "loading";
    let base: string | null = null;
    let unsaved = false;
    let live = false;
    // Text set here (not typed) must not count as typing.
    let applying = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let note: LiveNote | null = null;
    let made: KorvelEditor | null = null;
    const set = (next: SaveState) => {
      current = next;
      if (open) setState(next);
    };
    const show = (text: string) => {
      applying = true;
      made?.setDoc(text);
      applying = false;
    };

    async function save(): Promise<void> {
      if (!open || !made || base === null) return;
      unsaved = false;
      try {
        const version = await saveSharedNote(vaultId, fileId, made.getDoc(), base);
        if (!open) return;
        base = version;
        if (!unsaved && current === "saving") set("saved");
      } catch (error) {
        if (!open) return;
        if (error instanceof ApiError && error.status === 409) {
          try {
            const latest = await fetchSharedNote(vaultId, fileId);
            if (!open) return;
            base = latest.version_id;
            unsaved = false;
            clearTimeout(timer);
            show(latest.content);
            setProblem(t("shared.replaced"));
            set("saved");
            return;
          } catch (again) {
            error = again;
          }
        }
        if (!open) return;
        setProblem(errorMessage(error));
        set("error");
      }
    }

    function typed(): void {
      if (applying || live || !open || current === "closed") return;
      unsaved = true;
      clearTimeout(timer);
      set("saving");
      timer = setTimeout(() => void save(), SAVE_DELAY_MS);
    }

    async function liveEnded(reason: string, text: string): Promise<void> {
      const wasLive = live;
      live = false;
      made?.setCollab(null);
      if (!open) return;
      if (reason === "forbidden" || reason === "deleted" || reason === "unauthorized") {
        made?.setReadOnly(true);
        setProblem(t("shared.closed"));
        set("closed");
        return;
      }
      if (!wasLive) {
        if (current === "loading") set("saved");
        return;
      }
      // Back to saving through the API, from the last live text.
      show(text);
      try {
        const latest = await fetchSharedNote(vaultId, fileId);
        if (!open) return;
        base = latest.version_id;
        // What the service had not stored yet is saved now rather than shown as saved.
        if (latest.content !== text) {
          unsaved = true;
          set("saving");
          return void save();
        }
      } catch {
        // keep the version known before
      }
      if (open) set("saved");
    }

    void (async () => {
      let record: SharedNoteRecord;
      try {
        record = await fetchSharedNote(vaultId, fileId);
      } catch (error) {
        if (!open) return;
        setProblem(errorMessage(error));
        set("closed");
        return;
      }
      if (!open) return;
      base = record.version_id;
      nameRef.current(sharedTitle(record.path));
      const start = preferences.get();
      made = createEditor({
        parent: mount.current!,
        t,
        doc: record.content,
        livePreview: start.livePreview,
        vim: start.vim,
        placeholder: t("panels.editor.placeholder"),
        openLink: (target, kind) => {
          if (kind === "url") openOutside(target);
        },
        onChange: () => typed(),
        extensions: [EditorView.contentAttributes.of({ "aria-label": t("panels.editor.label", { title: sharedTitle(record.path) }) })],
      });
      setEditor(made);
      const session = sessionStore.get();
      if (!hasUser(session)) return set("saved");
      note = new LiveNote({
        url: collabUrl(),
        vaultId,
        fileId,
        token: accessToken,
        user: { id: session.user.id, name: session.user.name || session.user.email },
        onRenamed: (path) => nameRef.current(sharedTitle(path)),
        onEnd: (reason, text) => void liveEnded(reason, text),
      });
      try {
        await note.ready;
      } catch {
        return; // the end handling has chosen the state
      }
      if (!open) return;
      // Typing that waited to be saved is in the note's file by now or soon; the live text wins here.
      clearTimeout(timer);
      unsaved = false;
      show(note.text.toString());
      made.setCollab(liveExtension(note));
      live = true;
      setProblem(null);
      set("live");
    })();

    return () => {
      open = false;
      clearTimeout(timer);
      if (!live && unsaved && base !== null && made) void saveSharedNote(vaultId, fileId, made.getDoc(), base).catch(() => undefined);
      note?.destroy();
      made?.destroy();
      setEditor(null);
    };
  }, [vaultId, fileId]);

  useEffect(() => {
    editor?.setLivePreview(prefs.livePreview);
  }, [editor, prefs.livePreview]);

  return (
    <>
      <div className="kv-shared__scroll">
        {state === "loading" && editor === null && (
          <div className="kv-shared__centre">
            <Spinner /> {t("common.loading")}
          </div>
        )}
        <div ref={mount} className="kv-editor" />
      </div>
      <div className="kv-shared__status">
        {state === "live" && (
          <span className="kv-shared__live">
            <span className="kv-shared__dot" aria-hidden="true" /> {t("shared.live")}
          </span>
        )}
        {state === "saving" && <span>{t("shared.saving")}</span>}
        {state === "saved" && <span>{t("shared.saved")}</span>}
        {state === "loading" && <span>{t("common.loading")}</span>}
        {problem !== null && (
          <span role="alert" className="kv-shared__problem">
            {problem}
          </span>
        )}
      </div>
    </>
  );
}

function ClosedView({ item }: { item: SharedNote }) {
  const owner = item.owner_name || item.owner_email || "";
  return (
    <div className="kv-shared__centre kv-shared__closed">
      <Icon name="users" />
      <h1>{t("shared.closedTitle", { name: owner })}</h1>
      {item.reason === "email_unverified" && <p>{t("shared.emailUnverified")}</p>}
    </div>
  );
}

export function SharedNotePage() {
  const { vaultId, fileId } = useParams({ from: "/shared/$vaultId/$fileId" });
  const list = useQuery(sharedNotesQuery);
  const item = list.data?.find((n) => n.vault_id === vaultId && n.file_id === fileId);
  const [reported, setReported] = useState<{ key: string; name: string } | null>(null);
  const key = `${vaultId}/${fileId}`;
  const name = (reported?.key === key ? reported.name : undefined) ?? (item ? sharedTitle(item.path) : undefined);
  useWindowTitle(name ?? t("shared.title"));
  const owner = item ? item.owner_name || item.owner_email || "" : null;

  let body;
  if (list.isPending) {
    body = (
      <div className="kv-shared__centre">
        <Spinner /> {t("common.loading")}
      </div>
    );
  } else if (list.isError) {
    body = <div className="kv-shared__centre">{errorMessage(list.error)}</div>;
  } else if (!item) {
    body = <div className="kv-shared__centre">{t("shared.gone")}</div>;
  } else if (!item.available) {
    body = <ClosedView item={item} />;
  } else {
    body = <SharedNoteEditor key={key} vaultId={vaultId} fileId={fileId} onName={(n) => setReported({ key, name: n })} />;
  }

  return (
    <AppShell>
      <div className="kv-shared">
        <header className="kv-shared__header">
          <span className="kv-shared__crumb">{t("shared.title")}</span>
          {name && (
            <>
              <Icon name="chevronRight" />
              <span className="kv-shared__name">{name}</span>
            </>
          )}
          {owner !== null && <span className="kv-shared__owner">{t("shared.sharedBy", { name: owner })}</span>}
        </header>
        {body}
      </div>
    </AppShell>
  );
}
