// A note someone shared with the signed-in person, on its own page: edited live with everyone in it
// when the co-editing service answers, else saved through the notes API, where a newer version saved
// by someone else is merged with the text typed here or, when both changed the same lines, shown with
// the typed text kept at hand to compare and take back. When the network ends live mode the shared
// document is kept, and the page goes live again with it when the network returns.
import "@korvel/editor/src/editor.css";
import "./shared.css";
import { useEffect, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useParams } from "@tanstack/react-router";
import { EditorView } from "@codemirror/view";
import { ApiError } from "@korvel/api-client";
import { LiveNote, OFFLINE_RETRY_MS, SHARED_TEXT, bringInTyped, browserNetwork, liveExtension, type EndReason } from "@korvel/collab";
import { merge3 } from "@korvel/core";
import { createEditor, type KorvelEditor } from "@korvel/editor";
import { Button, Dialog, DialogContent, Icon, Spinner } from "@korvel/ui";
import type * as Y from "yjs";
import { AppShell } from "../components/frame";
import { useWindowTitle } from "../components/useWindowTitle";
import { errorMessage } from "../lib/api";
import { DiffView } from "../workspace/live/History";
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
  const [name, setName] = useState("");
  // The person's own text that a newer version saved by someone else displaced, kept until they choose.
  const [displaced, setDisplaced] = useState<string | null>(null);
  const [comparing, setComparing] = useState(false);
  const nameRef = useRef(onName);
  nameRef.current = onName;
  const prefs = useStore(preferences);

  useEffect(() => {
    let open = true;
    let current: SaveState = "loading";
    // The version the text here builds on, and that version's text: the base of a merge when someone
    // else saved meanwhile. The live session moves it on as the service stores the live text.
    let base: string | null = null;
    let baseText = "";
    let unsaved = false;
    let live = false;
    // Text set here (not typed) must not count as typing.
    let applying = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let inFlight: Promise<void> | null = null;
    // The live note while connecting or live.
    let note: LiveNote | null = null;
    let made: KorvelEditor | null = null;
    // After the network ended live mode: the shared document, to resume with when it returns, and
    // its text when typing here went on without it.
    let kept: Y.Doc | null = null;
    let heldText = "";
    // Set while live mode is away for a network reason: the page keeps trying to go live again, also
    // once a save through the API has taken the kept document's place.
    let comingBack = false;
    let retryTimer: ReturnType<typeof setTimeout> | undefined;
    let stopOnline: (() => void) | null = null;
    const set = (next: SaveState) => {
      current = next;
      if (open) setState(next);
    };
    const show = (text: string) => {
      applying = true;
      made?.setDoc(text);
      applying = false;
    };
    const drop = () => {
      kept?.destroy();
      kept = null;
    };
    const named = (path: string) => {
      const title = sharedTitle(path);
      nameRef.current(title);
      if (open) setName(title);
    };

    function save(): Promise<void> {
      inFlight = saveNow().finally(() => (inFlight = null));
      return inFlight;
    }

    async function saveNow(): Promise<void> {
      // While going live again the text goes in with the shared document instead.
      if (!open || !made || base === null || note) return;
      unsaved = false;
      const text = made.getDoc();
      try {
        const version = await saveSharedNote(vaultId, fileId, text, base);
        if (!open) return;
        base = version;
        baseText = text;
        // The server has this text now: the kept document would bring it in a second time.
        drop();
        if (!unsaved && current === "saving") set("saved");
        setProblem(null);
      } catch (error) {
        if (!open) return;
        unsaved = true;
        if (error instanceof ApiError && error.status === 409) {
          try {
            return await saveOverNewer(await fetchSharedNote(vaultId, fileId));
          } catch (again) {
            error = again;
          }
        }
        if (!open) return;
        setProblem(errorMessage(error));
        set("error");
      }
    }

    /** Someone saved a newer version: both go in when they changed different lines. */
    async function saveOverNewer(latest: SharedNoteRecord): Promise<void> {
      if (!open || !made) return;
      const mine = made.getDoc();
      const merged = merge3(baseText, mine, latest.content);
      base = latest.version_id;
      baseText = latest.content;
      drop();
      if (merged !== null) {
        if (merged !== mine) show(merged);
        unsaved = merged !== latest.content;
        if (unsaved) return saveNow();
        set("saved");
        return;
      }
      // The same lines changed on both sides: the newer version is shown, this person's text is kept
      // beside it until they choose.
      clearTimeout(timer);
      unsaved = false;
      show(latest.content);
      setDisplaced(mine);
      setProblem(t("shared.replaced"));
      set("saved");
    }

    function typed(): void {
      if (applying || live || !open || current === "closed") return;
      unsaved = true;
      clearTimeout(timer);
      set("saving");
      timer = setTimeout(() => void save(), SAVE_DELAY_MS);
    }

    /** The stored version moved on: learn its text, for a merge should saving through the API follow. */
    let refreshing = false;
    async function refreshBase(): Promise<void> {
      if (refreshing) return;
      refreshing = true;
      try {
        const latest = await fetchSharedNote(vaultId, fileId);
        if (open && live) {
          base = latest.version_id;
          baseText = latest.content;
        }
      } catch {
        // the next stored version tries again
      } finally {
        refreshing = false;
      }
    }

    function retry(delay: number): void {
      clearTimeout(retryTimer);
      retryTimer = setTimeout(() => void goLive(), delay);
    }

    /** Waits for the network: the page goes live again when it returns. */
    function watchReturn(): void {
      stopOnline ??= browserNetwork().onOnline(() => retry(0));
      retry(OFFLINE_RETRY_MS);
    }

    async function goLive(): Promise<void> {
      clearTimeout(retryTimer);
      const session = sessionStore.get();
      if (!open || !made || note || live || current === "closed" || !hasUser(session)) return;
      if (inFlight) await inFlight;
      if (!open || !made || note || live) return;
      const editorNow = made;
      // Typed here since live mode ended goes into the kept document before it reconnects.
      let known = baseText;
      if (kept) {
        const typedAway = editorNow.getDoc();
        if (bringInTyped(kept.getText(SHARED_TEXT), heldText, typedAway)) heldText = typedAway;
        known = heldText;
      }
      const opened: LiveNote = new LiveNote({
        url: collabUrl(),
        vaultId,
        fileId,
        token: accessToken,
        user: { id: session.user.id, name: session.user.name || session.user.email },
        doc: kept ?? undefined,
        onRenamed: (path) => named(path),
        onMaterialized: () => void refreshBase(),
        onEnd: (reason, text) => void liveEnded(opened, reason, text),
      });
      note = opened;
      try {
        await opened.ready;
      } catch {
        return; // the end handling has chosen the state
      }
      if (!open || note !== opened) return;
      kept = null;
      comingBack = false;
      clearTimeout(timer);
      stopOnline?.();
      stopOnline = null;
      // What was typed while connecting goes in too; on a clash the live text wins and the typed text
      // is kept beside it.
      const typedNow = editorNow.getDoc();
      const clash = typedNow !== known && !bringInTyped(opened.text, known, typedNow);
      unsaved = false;
      show(opened.text.toString());
      editorNow.setCollab(liveExtension(opened));
      live = true;
      if (clash) setDisplaced(typedNow);
      setProblem(clash ? t("shared.replaced") : null);
      set("live");
    }

    async function liveEnded(ended: LiveNote, reason: EndReason, text: string): Promise<void> {
      if (note !== ended) return;
      note = null;
      const wasLive = live;
      live = false;
      made?.setCollab(null);
      if (!open) return;
      if (reason === "forbidden" || reason === "deleted" || reason === "unauthorized") {
        drop();
        made?.setReadOnly(true);
        setProblem(t("shared.closed"));
        set("closed");
        return;
      }
      if (wasLive && reason === "offline") {
        kept = ended.doc;
        heldText = text;
        comingBack = true;
      }
      // A try after the network ended live mode waits for the network (or the service) again.
      if (comingBack) watchReturn();
      if (!wasLive) {
        if (current === "loading") set("saved");
        else if (unsaved) void save();
        return;
      }
      // Back to saving through the API, from the last live text.
      show(text);
      try {
        const latest = await fetchSharedNote(vaultId, fileId);
        if (!open) return;
        // What the service had not stored yet is saved now rather than shown as saved.
        if (latest.content !== text) {
          unsaved = true;
          set("saving");
          if (latest.version_id === base) return void save();
          return void saveOverNewer(latest);
        }
        base = latest.version_id;
        baseText = latest.content;
      } catch {
        // keep the version the live session stored last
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
      baseText = record.content;
      named(record.path);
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
      if (!hasUser(sessionStore.get())) return set("saved");
      await goLive();
    })();

    return () => {
      open = false;
      clearTimeout(timer);
      clearTimeout(retryTimer);
      stopOnline?.();
      if (!live && unsaved && base !== null && made) void saveSharedNote(vaultId, fileId, made.getDoc(), base).catch(() => undefined);
      // A live note that resumed owns the kept document.
      if (note) note.destroy();
      else drop();
      made?.destroy();
      setEditor(null);
    };
  }, [vaultId, fileId]);

  useEffect(() => {
    editor?.setLivePreview(prefs.livePreview);
  }, [editor, prefs.livePreview]);

  /** The person's choice for their displaced text: back into the note (saved as typing), or let go. */
  const choose = (useOther: boolean) => {
    if (useOther && displaced !== null) editor?.setDoc(displaced);
    setDisplaced(null);
    setComparing(false);
    setProblem(null);
  };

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
        {displaced !== null && (
          <Button variant="secondary" size="sm" onClick={() => setComparing(true)}>
            {t("vaultUi.history.compare")}
          </Button>
        )}
      </div>
      {comparing && displaced !== null && editor && (
        <Dialog open onOpenChange={(o) => !o && setComparing(false)}>
          <DialogContent
            className="kv-history-dialog"
            title={t("shared.compareTitle", { name })}
            description={t("shared.compareDescription")}
            footer={
              <>
                <Button variant="secondary" onClick={() => choose(true)}>
                  {t("shared.useYours")}
                </Button>
                <Button onClick={() => choose(false)}>{t("shared.keepNewer")}</Button>
              </>
            }
          >
            <DiffView from={editor.getDoc()} to={displaced} fromLabel={t("shared.newerVersion")} toLabel={t("shared.yourText")} />
          </DialogContent>
        </Dialog>
      )}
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
