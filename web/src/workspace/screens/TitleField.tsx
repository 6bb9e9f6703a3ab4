// The note's name above its text: editing it renames the note within its folder.
import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { noteTitle } from "@korvel/core";
import { t } from "../../lib/messages";
import * as L from "../layout";
import { useLayout, useUi, useWorkspace } from "../context";
import { refusal } from "../controller";

export function TitleField({ paneId, path }: { paneId: string; path: string }) {
  const c = useWorkspace();
  const title = noteTitle(path);
  const [text, setShown] = useState(title);
  // What is typed, read by a commit that runs before the next draw (Enter, then the blur it causes).
  const typed = useRef(title);
  const setText = (value: string) => {
    typed.current = value;
    setShown(value);
  };
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  // Enter commits and then hands the focus to the text: that blur is not a second commit.
  const handingOver = useRef(false);
  const errorId = useId();
  const shown = useLayout((l) => l.activePane === paneId && L.activePane(l).active === path);
  const wantsFocus = useUi((u) => u.titleFocus === path);

  // A rename (here or anywhere) brings the field back to the note's name.
  useEffect(() => {
    typed.current = title;
    setShown(title);
  }, [title]);

  useLayoutEffect(() => {
    if (!wantsFocus || !shown) return;
    input.current?.focus();
    input.current?.select();
    c.ui.update((u) => (u.titleFocus === path ? { ...u, titleFocus: null } : u));
  }, [c, wantsFocus, shown, path]);

  const commit = async () => {
    // An earlier commit already renamed it.
    if (!c.session.has(path)) return;
    const name = typed.current.trim();
    if (name === "" || name === title) {
      setText(title);
      setError(null);
      return;
    }
    const refused = refusal(await c.renameNote(path, name));
    if (refused !== null) {
      setError(refused);
      setText(title);
    } else setError(null);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" || e.key === "ArrowDown") {
      e.preventDefault();
      void commit().then(() => {
        handingOver.current = true;
        c.focusEditor();
      });
    } else if (e.key === "Escape") {
      e.preventDefault();
      setText(title);
      setError(null);
    }
  };

  return (
    <div className="kv-title">
      <input
        ref={input}
        className="kv-title__field"
        aria-label={t("panels.pane.noteTitle")}
        aria-describedby={error ? errorId : undefined}
        aria-invalid={error ? true : undefined}
        spellCheck={false}
        autoComplete="off"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          if (handingOver.current) handingOver.current = false;
          else void commit();
        }}
        onFocus={() => (handingOver.current = false)}
        onKeyDown={onKeyDown}
      />
      {error && (
        <p id={errorId} role="alert" className="kv-title__error">
          {error}
        </p>
      )}
    </div>
  );
}
