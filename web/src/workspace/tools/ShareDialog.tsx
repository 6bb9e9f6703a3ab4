// Sharing one note by e-mail: the people it is shared with, inviting someone (with suggestions from
// the person's workspaces as they type), and stopping a share. The vault is synced first, so that the
// note exists on the server.
import { useEffect, useId, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { noteTitle } from "@korvel/core";
import { Button, Dialog, DialogContent, Spinner, TextField } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { errorMessage, fieldErrors } from "../../lib/api";
import { t } from "../../lib/messages";
import type { DialogState } from "../controller";
import { useWorkspace } from "../context";
import { SUGGEST_DELAY_MS, noteSharesQuery, peopleQuery, shownSuggestions, useInviteToNote, useStopSharing, type PersonSuggestion } from "./sharing";
import { useServerNote } from "./useServerNote";
import "./tools.css";

/** The typed text, trimmed and lower-cased, once typing has paused. */
function useSettledQuery(typed: string): string {
  const [settled, setSettled] = useState("");
  useEffect(() => {
    const timer = setTimeout(() => setSettled(typed.trim().toLowerCase()), SUGGEST_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed]);
  return settled;
}

export function ShareDialog({ dialog: { path } }: { dialog: Extract<DialogState, { kind: "share" }> }) {
  const c = useWorkspace();
  const vaultId = c.session.remoteVaultId ?? "";
  const note = useServerNote(path);
  const fileId = note.fileId;
  const shares = useQuery({ ...noteSharesQuery(vaultId, fileId ?? ""), enabled: fileId !== null });
  const [typed, setTyped] = useState("");
  const [picked, setPicked] = useState(false);
  const [hidden, setHidden] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const query = useSettledQuery(typed);
  const people = useQuery({ ...peopleQuery(query), enabled: query !== "" });
  const suggestions = query === "" ? [] : shownSuggestions(people.data ?? [], query);
  const open = suggestions.length > 0 && !picked && !hidden;
  const openRef = useRef(open);
  openRef.current = open;
  const listId = useId();

  // The highlight goes back to none whenever the suggestions change.
  useEffect(() => setHighlight(-1), [people.data, query]);

  const invite = useInviteToNote(vaultId, fileId, { onSuccess: () => setTyped("") });
  const remove = useStopSharing(vaultId, fileId, { onMutate: () => invite.reset() });

  const pick = (person: PersonSuggestion) => {
    setTyped(person.email);
    setPicked(true);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (!open) return;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const step = e.key === "ArrowDown" ? 1 : -1;
      setHighlight((h) => (h < 0 && step < 0 ? suggestions.length - 1 : (h + step + suggestions.length) % suggestions.length));
    } else if (e.key === "Enter" && highlight >= 0) {
      e.preventDefault();
      pick(suggestions[highlight]!);
    }
  };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (typed.trim() !== "" && fileId !== null) invite.mutate(typed.trim());
  };

  const emailError = fieldErrors(invite.error).email;
  const failure = note.ready && fileId === null ? t("vaultUi.share.notSynced")
    : invite.error && !emailError ? errorMessage(invite.error)
    : remove.error ? errorMessage(remove.error)
    : shares.error ? errorMessage(shares.error)
    : null;

  return (
    <Dialog open onOpenChange={(o) => !o && c.closeDialog()}>
      <DialogContent
        title={t("vaultUi.share.title", { name: noteTitle(path) })}
        description={t("vaultUi.share.description")}
        onEscapeKeyDown={(e) => {
          // Escape hides the suggestions first; the dialog stays.
          if (!openRef.current) return;
          e.preventDefault();
          setHidden(true);
        }}
      >
        <div className="kv-tools-stack">
          {failure && <FormAlert tone="error">{failure}</FormAlert>}
          <form className="kv-tools-form" aria-label={t("vaultUi.share.form")} onSubmit={submit} noValidate>
            <div className="kv-tools-combo">
              <TextField
                type="email"
                autoFocus
                autoComplete="off"
                label={t("vaultUi.share.email")}
                placeholder={t("vaultUi.share.emailOrName")}
                value={typed}
                error={emailError}
                role="combobox"
                aria-autocomplete="list"
                aria-expanded={open}
                aria-controls={listId}
                aria-activedescendant={open && highlight >= 0 ? `${listId}-${highlight}` : undefined}
                onKeyDown={onKeyDown}
                onChange={(e) => {
                  setTyped(e.target.value);
                  setPicked(false);
                  setHidden(false);
                }}
              />
              {open && (
                <ul id={listId} role="listbox" aria-label={t("vaultUi.share.suggestions")} className="kv-tools-suggestions">
                  <li role="presentation" className="kv-tools-suggestions__label">
                    {t("vaultUi.share.suggestions")}
                  </li>
                  {suggestions.map((p, i) => (
                    <li
                      key={p.user_id}
                      id={`${listId}-${i}`}
                      role="option"
                      aria-selected={i === highlight}
                      className="kv-tools-suggestion"
                      // Keeps the focus in the field.
                      onMouseDown={(e) => {
                        e.preventDefault();
                        pick(p);
                      }}
                    >
                      <span>{p.name || p.email}</span>
                      {p.name && <small>{p.email}</small>}
                    </li>
                  ))}
                </ul>
              )}
            </div>
            <Button type="submit" disabled={typed.trim() === "" || fileId === null} loading={invite.isPending}>
              {t("vaultUi.share.invite")}
            </Button>
          </form>
          {!note.ready || shares.isLoading ? (
            note.ready && fileId === null ? null : (
              <p role="status" className="kv-tools-status">
                <Spinner size="sm" />
                {t("vaultUi.share.loading")}
              </p>
            )
          ) : shares.data && shares.data.length === 0 ? (
            <p className="kv-tools-muted">{t("vaultUi.share.none")}</p>
          ) : shares.data ? (
            <>
              <p className="kv-tools-muted">{t("vaultUi.share.people")}</p>
              <ul className="kv-tools-list" aria-label={t("vaultUi.share.people")}>
                {shares.data.map((s) => (
                  <li key={s.id} className="kv-tools-item">
                    <span className="kv-tools-item__text">
                      <span>{s.email}</span>
                      <span className="kv-tools-item__meta">{t("vaultUi.share.canEdit")}</span>
                    </span>
                    <Button
                      variant="secondary"
                      size="sm"
                      aria-label={t("vaultUi.share.removeOne", { email: s.email })}
                      loading={remove.isPending && remove.variables === s.id}
                      onClick={() => remove.mutate(s.id)}
                    >
                      {t("vaultUi.share.remove")}
                    </Button>
                  </li>
                ))}
              </ul>
            </>
          ) : null}
        </div>
      </DialogContent>
    </Dialog>
  );
}
