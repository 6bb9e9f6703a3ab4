// The small panels of the sidebars: the notes linking to the open note, its headings, every tag with
// its notes, and notes about the same things from the server's knowledge base. Each follows the
// active file and turns a choice into an opened note or a jump to a line.
import { useEffect, useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { noteTitle } from "@korvel/core";
import { Icon, cn } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { PanelEmpty } from "../../components/frame";
import { errorMessage } from "../../lib/api";
import { t } from "../../lib/messages";
import { useIndex, useLayout, useUi, useVaultState, useWorkspace } from "../context";
import * as L from "../layout";
import { kbSearchQuery } from "./cloud";
import { aboutText, filterTags, lineOf, passageLine, relatedNotes } from "./sidePanelModel";

export function BacklinksPanel() {
  const c = useWorkspace();
  const note = useLayout(L.activeNote);
  const backlinks = useIndex((i) => (note === null ? undefined : i.graph.backlinks.get(note)));
  // The linking lines are cut from the notes as they are now.
  useVaultState((s) => s.revision);
  if (note === null) return <PanelEmpty message={t("panels.backlinks.noNote")} />;
  const links = (backlinks ?? []).filter((b) => b.from !== note);
  if (links.length === 0) return <PanelEmpty message={t("panels.backlinks.none")} />;
  return (
    <ul className="kv-side-list" aria-label={t("panels.backlinks.label")}>
      {links.map((b, i) => (
        <li key={`${b.from}:${b.link.position.line}:${i}`}>
          <button type="button" className="kv-result" onClick={() => c.jumpTo(b.from, b.link.position.line)}>
            <strong className="kv-result__title">{noteTitle(b.from)}</strong>
            <span className="kv-result__snippet">{lineOf(c.session.text(b.from), b.link.position.line)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}

export function OutlinePanel() {
  const c = useWorkspace();
  const note = useLayout(L.activeNote);
  const parsed = useIndex((i) => (note === null ? undefined : i.graph.notes.get(note)));
  if (note === null) return <PanelEmpty message={t("panels.outline.noNote")} />;
  const headings = parsed?.headings ?? [];
  if (headings.length === 0) return <PanelEmpty message={t("panels.outline.none")} />;
  return (
    <ul className="kv-side-list kv-outline" aria-label={t("panels.outline.label")}>
      {headings.map((h, i) => (
        <li key={`${h.position.line}:${i}`}>
          <button
            type="button"
            className={cn("kv-outline__item", h.depth === 1 && "kv-outline__item--top")}
            style={{ paddingLeft: (h.depth - 1) * 12 + 8 }}
            onClick={() => c.jumpTo(note, h.position.line)}
          >
            {h.text === "" ? t("panels.outline.emptyHeading") : h.text}
          </button>
        </li>
      ))}
    </ul>
  );
}

export function TagsPanel() {
  const c = useWorkspace();
  const tags = useIndex((i) => i.graph.tags);
  const openTag = useUi((u) => u.openTag);
  const [filter, setFilter] = useState("");
  const shown = useMemo(() => filterTags(tags.keys(), filter), [tags, filter]);
  const toggle = (tag: string) => c.ui.update((u) => ({ ...u, openTag: u.openTag === tag ? null : tag }));
  return (
    <div className="kv-tags">
      <input
        className="kv-input kv-tags__filter"
        aria-label={t("panels.tags.filter")}
        placeholder={t("panels.tags.filter")}
        autoComplete="off"
        spellCheck={false}
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
      />
      {shown.length === 0 ? (
        <PanelEmpty message={t(tags.size === 0 ? "panels.tags.none" : "panels.tags.noMatch")} />
      ) : (
        <ul className="kv-side-list" aria-label={t("panels.tags.label")}>
          {shown.map((tag) => {
            const notes = tags.get(tag) ?? [];
            const expanded = openTag === tag;
            return (
              <li key={tag}>
                <button type="button" className="kv-tag-row" aria-expanded={expanded} onClick={() => toggle(tag)}>
                  <Icon name={expanded ? "chevronDown" : "chevronRight"} size={14} />
                  <span className="kv-tag-row__name">#{tag}</span>
                  <span className="kv-tag-row__count">{notes.length}</span>
                </button>
                {expanded && (
                  <ul className="kv-tag-notes" aria-label={t("panels.tags.notesTagged", { tag })}>
                    {notes.map((path) => (
                      <li key={path}>
                        <button type="button" className="kv-tag-note" title={path} onClick={() => c.open(path, { focus: true })}>
                          {noteTitle(path)}
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

export const ABOUT_DELAY_MS = 800;
const RELATED_LIMIT = 30;
const RELATED_FRESH_MS = 30_000;

export function RelatedPanel() {
  const c = useWorkspace();
  const remote = c.session.remoteVaultId;
  const note = useLayout(L.activeNote);
  const revision = useVaultState((s) => s.revision);
  const [about, setAbout] = useState<{ note: string; text: string } | null>(null);

  // Asked again 800 ms after the note or the vault last changed.
  useEffect(() => {
    if (note === null) return;
    const timer = setTimeout(() => setAbout({ note, text: aboutText(note, c.session.text(note) ?? "") }), ABOUT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [c, note, revision]);

  // Another note's answer is never shown for this one.
  const question = about !== null && about.note === note ? about.text : null;
  const enabled = remote !== null && question !== null;
  const answer = useQuery({ ...kbSearchQuery(remote ?? "", question ?? "", RELATED_LIMIT, RELATED_FRESH_MS), enabled });
  if (remote === null) return <PanelEmpty message={t("panels.related.needsSync")} />;
  if (note === null) return <PanelEmpty message={t("panels.related.noNote")} />;
  if (enabled && answer.isError) return <FormAlert tone="error">{errorMessage(answer.error)}</FormAlert>;
  if (!enabled || !answer.data) return <PanelEmpty message={t("panels.related.looking")} />;
  const related = relatedNotes(answer.data.passages, note);
  if (related.length === 0) return <PanelEmpty message={t("panels.related.none")} />;
  return (
    <ul className="kv-side-list" aria-label={t("panels.related.label")}>
      {related.map((p) => (
        <li key={p.chunk_id}>
          <button type="button" className="kv-result" onClick={() => c.jumpTo(p.path, passageLine(p))}>
            <strong className="kv-result__title">{noteTitle(p.path)}</strong>
            <span className="kv-result__snippet kv-result__snippet--line">{p.text}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
