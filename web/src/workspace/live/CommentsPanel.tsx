// The Comments tab of the right sidebar: the threads of the open note, on the whole note or on a
// passage that is found again in the edited text, with replies, resolving, deleting one's own and
// mentions of the vault's workspace members.
import "./live.css";
import { useMemo, useState, type FormEvent, type KeyboardEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { resolveAnchor } from "@korvel/core";
import { Button, cn } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { errorMessage } from "../../lib/api";
import { formatDateTime, t } from "../../lib/messages";
import { ask } from "../../platform/dialogs";
import { meQuery, vaultQuery, workspaceIdOf } from "../../lib/queries";
import { useLayout, useUi, useVaultState, useWorkspace } from "../context";
import { activeNote } from "../layout";
import { membersQuery, type WorkspaceMember } from "../../lib/queries";
import { commentsQuery, useDeleteComment, usePostComment, useResolveComment, type Comment } from "./queries";

/** The user ids mentioned in a text: "@" and a member's e-mail, or "@" and a member's name, any case. */
export function mentionsIn(body: string, people: WorkspaceMember[]): string[] {
  const text = body.toLowerCase();
  return people
    .filter((m) => text.includes("@" + m.email.toLowerCase()) || (!!m.name && text.includes("@" + m.name.toLowerCase())))
    .map((m) => m.user_id);
}

function authorOf(c: Comment): string {
  return c.author_name || c.author_email || t("vaultUi.comments.someone");
}

function Entry({ comment, mine, onDelete }: { comment: Comment; mine: boolean; onDelete: () => void }) {
  return (
    <div className="kv-comment">
      <div className="kv-comment__meta">
        <span className="kv-comment__author">{authorOf(comment)}</span>
        <time dateTime={comment.created_at}>{formatDateTime(comment.created_at)}</time>
        {mine && !comment.deleted && (
          <Button size="sm" variant="ghost" onClick={onDelete}>
            {t("vaultUi.comments.delete")}
          </Button>
        )}
      </div>
      {comment.deleted ? <p className="kv-comment__body"><em>{t("vaultUi.comments.deleted")}</em></p> : <p className="kv-comment__body">{comment.body}</p>}
    </div>
  );
}

export function CommentsPanel() {
  const c = useWorkspace();
  const path = useLayout(activeNote);
  // Any text change raises the revision, which draws the panel again with the note's current text.
  useVaultState((s) => s.revision);
  const draft = useUi((u) => u.commentDraft);
  const vaultId = c.session.remoteVaultId;
  const fileId = path !== null && vaultId !== null ? c.session.fileId(path) : null;

  const vault = useQuery({ ...vaultQuery(vaultId ?? ""), enabled: vaultId !== null });
  const workspaceId = workspaceIdOf(vault.data);
  const members = useQuery({ ...membersQuery(workspaceId ?? ""), enabled: !!workspaceId });
  const me = useQuery(meQuery);
  const comments = useQuery({ ...commentsQuery(vaultId ?? "", fileId ?? ""), enabled: vaultId !== null && fileId !== null });

  const [text, setText] = useState("");
  const [replies, setReplies] = useState<Record<string, string>>({});
  const [problem, setProblem] = useState<string | null>(null);

  const people = members.data ?? [];
  const ownDraft = draft !== null && draft.path === path ? draft : null;
  const fail = (error: unknown) => setProblem(errorMessage(error));

  const post = usePostComment(vaultId ?? "", fileId ?? "");
  const change = useResolveComment(vaultId ?? "", fileId ?? "");
  const remove = useDeleteComment(vaultId ?? "", fileId ?? "");

  // The anchors are found again in the note's current text whenever any text changes.
  const noteText = path !== null ? (c.session.text(path) ?? "") : "";
  const list = comments.data;
  const places = useMemo(() => {
    const out = new Map<string, { from: number; to: number } | null>();
    for (const item of list ?? []) if (item.anchor && !item.parent_id) out.set(item.id, resolveAnchor(noteText, item.anchor));
    return out;
  }, [list, noteText]);

  if (vaultId === null) return <p className="kv-comments__note">{t("vaultUi.comments.needsSync")}</p>;
  if (path === null) return <p className="kv-comments__note">{t("vaultUi.comments.openNote")}</p>;
  if (fileId === null) return <p className="kv-comments__note">{t("vaultUi.comments.notSynced")}</p>;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const body = text.trim();
    if (body === "") return;
    setProblem(null);
    post.mutate(
      { body, ...(ownDraft ? { anchor: ownDraft.anchor } : {}), mentions: mentionsIn(body, people) },
      {
        onSuccess: () => {
          setText("");
          if (ownDraft) c.ui.update((u) => ({ ...u, commentDraft: null }));
        },
        onError: fail,
      },
    );
  };

  const reply = (e: KeyboardEvent<HTMLInputElement>, root: Comment) => {
    if (e.key !== "Enter") return;
    const body = (replies[root.id] ?? "").trim();
    if (body === "") return;
    e.preventDefault();
    setProblem(null);
    // A reply never carries the draft's anchor.
    post.mutate(
      { body, parent_id: root.id, mentions: mentionsIn(body, people) },
      { onSuccess: () => setReplies((r) => ({ ...r, [root.id]: "" })), onError: fail },
    );
  };

  const askDelete = async (item: Comment) => {
    if (!(await ask(t("vaultUi.comments.deleteConfirm")))) return;
    setProblem(null);
    remove.mutate(item.id, { onError: fail });
  };

  const roots = (list ?? []).filter((x) => !x.parent_id);
  const myId = me.data?.id;
  const loadProblem = comments.isError ? errorMessage(comments.error) : null;

  return (
    <div className="kv-comments">
      {(problem ?? loadProblem) !== null && <FormAlert tone="error">{problem ?? loadProblem}</FormAlert>}
      <form className="kv-comments__new" aria-label={t("vaultUi.comments.newComment")} onSubmit={submit}>
        {ownDraft && (
          <blockquote className="kv-comments__quote">
            <span className="kv-comments__quote-text">{ownDraft.anchor.quote}</span>{" "}
            <button type="button" className="kv-link" onClick={() => c.ui.update((u) => ({ ...u, commentDraft: null }))}>
              {t("vaultUi.comments.removeQuote")}
            </button>
          </blockquote>
        )}
        <textarea
          aria-label={t("vaultUi.comments.comment")}
          className="kv-comments__field"
          placeholder={t(ownDraft ? "vaultUi.comments.placeholderSelection" : "vaultUi.comments.placeholderNote")}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <Button type="submit" size="sm" disabled={text.trim() === "" || post.isPending}>
          {t("vaultUi.comments.comment")}
        </Button>
      </form>
      <ul className="kv-comments__list" aria-label={t("vaultUi.comments.list")}>
        {roots.map((root) => {
          const place = places.get(root.id);
          const found = place !== null && place !== undefined;
          return (
            <li key={root.id} className={cn("kv-thread", root.resolved_at && "kv-thread--resolved")}>
              {root.anchor && (
                <button
                  type="button"
                  className="kv-thread__quote"
                  disabled={!found}
                  title={t(found ? "vaultUi.comments.showInNote" : "vaultUi.comments.anchorGone")}
                  onClick={() => found && c.selectRange(path, place.from, place.to)}
                >
                  {!found && <>{t("vaultUi.comments.gone")} </>}
                  {root.anchor.quote}
                </button>
              )}
              <Entry comment={root} mine={root.author_id === myId} onDelete={() => void askDelete(root)} />
              {(list ?? [])
                .filter((x) => x.parent_id === root.id)
                .map((r) => (
                  <Entry key={r.id} comment={r} mine={r.author_id === myId} onDelete={() => void askDelete(r)} />
                ))}
              <div className="kv-thread__actions">
                <input
                  aria-label={t("vaultUi.comments.reply")}
                  placeholder={t("vaultUi.comments.replyPlaceholder")}
                  className="kv-thread__reply"
                  value={replies[root.id] ?? ""}
                  onChange={(e) => setReplies((r) => ({ ...r, [root.id]: e.target.value }))}
                  onKeyDown={(e) => reply(e, root)}
                />
                <Button
                  size="sm"
                  variant="secondary"
                  onClick={() => {
                    setProblem(null);
                    change.mutate({ id: root.id, resolved: !root.resolved_at }, { onError: fail });
                  }}
                >
                  {t(root.resolved_at ? "vaultUi.comments.reopen" : "vaultUi.comments.resolve")}
                </Button>
              </div>
            </li>
          );
        })}
      </ul>
      {comments.isSuccess && roots.length === 0 && <p className="kv-comments__note">{t("vaultUi.comments.empty")}</p>}
    </div>
  );
}
