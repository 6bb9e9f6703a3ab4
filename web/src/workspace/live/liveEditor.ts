// The note editor's live co-editing: one live session per open Markdown note of a synced vault, with
// the editor switched between file sync and the shared text. The editor object survives every switch,
// so nothing typed is lost on the way.
import { EditorView } from "@codemirror/view";
import { LiveSession, cursorIndex, liveExtension, type LiveSessionOptions } from "@korvel/collab";
import { fileKind } from "@korvel/core";
import type { KorvelEditor } from "@korvel/editor";
import type { VaultSession } from "@korvel/sync";
import { collabUrl } from "../../lib/config";
import { t } from "../../lib/messages";
import { accessToken, deviceName, hasUser, sessionStore } from "../../lib/session";

/** What live sessions take from the page: the service's address, the sign-in and this device's name. */
export function appLiveOptions(): LiveSessionOptions {
  return {
    url: collabUrl(),
    token: accessToken,
    account: () => {
      const s = sessionStore.get();
      return hasUser(s) ? { id: s.user.id, name: s.user.name, email: s.user.email } : null;
    },
    deviceName: deviceName(),
    someone: t("notices.live.someone"),
  };
}

export interface LiveEditorBinding {
  live: LiveSession;
  /** The editor's change handler: the shared text's mirror while bound, else an edit for file sync. */
  onChange(text: string): void;
  dispose(): void;
}

/**
 * Binds an editor showing `path()` to the vault session and, for Markdown notes, to live co-editing.
 * Outside changes of the note reach the shared text while bound and the editor otherwise.
 */
export function bindLiveEditor(
  vault: VaultSession,
  path: () => string,
  editor: KorvelEditor,
  options: LiveSessionOptions = appLiveOptions(),
): LiveEditorBinding {
  let bound = false;
  const live: LiveSession = new LiveSession(
    vault,
    path(),
    {
      goLive(note) {
        const typed = editor.getDoc();
        // Still unbound: this reaches file sync as the text the note now holds.
        editor.setDoc(note.text.toString());
        bound = true;
        editor.setCollab(liveExtension(note));
        editor.setReadOnly(note.readOnly);
        live.adoptTyped(typed);
      },
      goFile(text) {
        editor.setCollab(null);
        editor.setReadOnly(false);
        bound = false;
        if (text !== null) {
          editor.setDoc(text);
          vault.write(path(), text);
        }
      },
    },
    options,
  );
  const undo: (() => void)[] = [];
  undo.push(
    vault.onDoc((changed, text) => {
      if (changed !== path() || text === null) return;
      if (bound) live.localChanged(text);
      else if (text !== editor.getDoc()) editor.setDoc(text);
    }),
  );
  let readOnly = live.state.get().readOnly;
  undo.push(
    live.state.subscribe((s) => {
      if (s.readOnly === readOnly) return;
      readOnly = s.readOnly;
      if (bound) editor.setReadOnly(s.readOnly);
    }),
  );
  // Follow mode: the followed person's cursor stays in the middle of the view.
  undo.push(
    live.onPresence(() => {
      const following = live.state.get().following;
      const note = live.live;
      if (following === null || !note || !bound) return;
      const state = note.awareness.getStates().get(following) as { cursor?: { head?: unknown } } | undefined;
      const at = cursorIndex(note, state?.cursor?.head);
      if (at === null) return;
      const pos = Math.max(0, Math.min(at, editor.view.state.doc.length));
      editor.view.dispatch({ effects: EditorView.scrollIntoView(pos, { y: "center" }) });
    }),
  );
  if (fileKind(path()) === "markdown") void live.start();
  return {
    live,
    onChange(text) {
      if (bound) live.mirror(text);
      else vault.write(path(), text);
    },
    dispose() {
      for (const u of undo.splice(0)) u();
      live.close();
    },
  };
}
