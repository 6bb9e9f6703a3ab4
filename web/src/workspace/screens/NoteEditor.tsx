// One note in a pane: the editor bound to the note's text in the vault session. What is typed goes to
// the session, which saves it; a change that arrives from elsewhere (sync, another pane, another
// program) is brought into the editor with the smallest edit, so the cursor stays where it was. A
// rename keeps the same editor, with its cursor and undo history.
import "@korvel/editor/src/editor.css";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Compartment } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { fileKind, noteTitle } from "@korvel/core";
import { FormattingBar, createEditor, inTable, type KorvelEditor } from "@korvel/editor";
import { Icon } from "@korvel/ui";
import { t } from "../../lib/messages";
import { preferences } from "../../lib/preferences";
import { useStore } from "../../lib/store";
import { useLayout, useVaultState, useWorkspace } from "../context";
import * as L from "../layout";
import type { LiveSession } from "@korvel/collab";
import { LiveBar } from "../live/LiveBar";
import { bindLiveEditor, type LiveEditorBinding } from "../live/liveEditor";
import { editorHostFor } from "./editorHost";

interface BarState {
  inTable: boolean;
  readOnly: boolean;
}

const labelFor = (path: string) => EditorView.contentAttributes.of({ "aria-label": t("panels.editor.label", { title: noteTitle(path) }) });

export function NoteEditor({ paneId, path, header }: { paneId: string; path: string; header?: ReactNode }) {
  const c = useWorkspace();
  const mount = useRef<HTMLDivElement>(null);
  const current = useRef(path);
  current.current = path;
  const label = useRef(new Compartment());
  const [editor, setEditor] = useState<KorvelEditor | null>(null);
  const [live, setLive] = useState<LiveSession | null>(null);
  // The live bar belongs to the one note in front: the active tab of the active pane.
  const inFront = useLayout((l) => l.activePane === paneId && L.activeFile(l) === path);
  const [bar, setBar] = useState<BarState>({ inTable: false, readOnly: false });
  const prefs = useStore(preferences);
  const markdown = fileKind(path) === "markdown";
  // Said where the text is, as long as it is not on disk.
  const unsaved = useVaultState(() => c.unsavedReason(path));

  useEffect(() => {
    const start = preferences.get();
    const note = () => current.current;
    let binding: LiveEditorBinding | null = null;
    const made = createEditor({
      parent: mount.current!,
      t,
      doc: c.session.text(note()) ?? "",
      livePreview: markdown && start.livePreview,
      lineNumbers: start.lineNumbers,
      vim: start.vim,
      placeholder: markdown ? t("panels.editor.placeholder") : undefined,
      // Also called for the editor's own setDoc: writing back the same text changes nothing. While
      // the note is live the text goes to the live session, which mirrors it to the local copy.
      onChange: (text) => (binding ? binding.onChange(text) : c.session.write(note(), text)),
      ...editorHostFor(c, note),
      extensions: [
        label.current.of(labelFor(note())),
        EditorView.updateListener.of((update) => {
          if (!update.docChanged && !update.selectionSet && update.startState.readOnly === update.state.readOnly) return;
          const table = inTable(update.state, update.state.selection.main.head);
          const readOnly = update.state.readOnly;
          setBar((b) => (b.inTable === table && b.readOnly === readOnly ? b : { inTable: table, readOnly }));
        }),
      ],
    });
    const unregister = c.registerEditor(paneId, note(), made);
    // Outside changes reach the editor, or the shared text while the note is live.
    binding = bindLiveEditor(c.session, note, made);
    setLive(binding.live);
    setEditor(made);
    return () => {
      binding?.dispose();
      setLive(null);
      unregister();
      made.destroy();
      setEditor(null);
    };
    // Not on the path: the controller moves a renamed note's editor to its new key itself.
  }, [c, paneId, markdown]);

  useEffect(() => {
    editor?.view.dispatch({ effects: label.current.reconfigure(labelFor(path)) });
  }, [editor, path]);

  useEffect(() => live?.renamed(path), [live, path]);

  useEffect(() => {
    if (!editor) return;
    editor.setLivePreview(markdown && prefs.livePreview);
    editor.setLineNumbers(prefs.lineNumbers);
    void editor.setVim(prefs.vim).catch(() => undefined);
  }, [editor, markdown, prefs.livePreview, prefs.lineNumbers, prefs.vim]);

  return (
    <div className="kv-note">
      {live && inFront && <LiveBar live={live} />}
      {unsaved !== null && (
        <div role="alert" className="kv-note__unsaved">
          <Icon name="alert" />
          <span>{t("panels.editor.notSaved", { reason: unsaved })}</span>
        </div>
      )}
      <div className="kv-note-scroll">
        {header}
        <div ref={mount} className="kv-editor" />
      </div>
      {markdown && prefs.formattingBar && <FormattingBar editor={editor} inTable={bar.inTable} readOnly={bar.readOnly} t={t} />}
    </div>
  );
}
