// The search field at the top of the vault sidebar and, while it holds a query, the results under it:
// exact hits from the workspace's full-text search, or passages by meaning from the server's
// knowledge base for a vault that syncs with one. Choosing a result opens the note at its line.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { flushSync } from "react-dom";
import { useQuery } from "@tanstack/react-query";
import { dirname, noteTitle } from "@korvel/core";
import type { SearchHit } from "@korvel/search";
import { Button, Icon } from "@korvel/ui";
import { FormAlert } from "../../components/auth/FormAlert";
import { useScrollFade } from "../../components/frame";
import { errorMessage } from "../../lib/api";
import { plural, t } from "../../lib/messages";
import { useIndex, useUi, useVaultState, useWorkspace } from "../context";
import { kbSearchQuery } from "./cloud";
import { SEARCH_LIMIT, markSnippet, markedWords, noteCount } from "./searchText";
import { passageLine, type KBPassage } from "./sidePanelModel";

export const EXACT_DELAY_MS = 120;
export const SEMANTIC_DELAY_MS = 300;
const SEMANTIC_LIMIT = 20;
const SEMANTIC_FRESH_MS = 5_000;
/**
 * Exact hits drawn at first: more than a sidebar shows. The rest are drawn once the list is
 * scrolled near its end or the keyboard moves past the last drawn one, so an answer is on screen
 * without first building fifty rows nobody sees yet.
 */
export const FIRST_ROWS = 20;

type Mode = "exact" | "semantic";

/** The value, once it has stayed the same for `ms`. */
function useSettled<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

/**
 * Exact hits for the query, asked 120 ms after it or the vault last changed, and again once the
 * changes have reached the search index (an index on disk follows a moment later); late answers are
 * dropped.
 */
function useExactHits(query: string): SearchHit[] | null {
  const c = useWorkspace();
  const revision = useVaultState((s) => s.revision);
  const indexed = useIndex((i) => i.graph);
  const [hits, setHits] = useState<SearchHit[] | null>(null);
  const blank = query.trim() === "";
  useEffect(() => {
    if (blank || !c.search) {
      setHits(null);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      c.search!.search(query, SEARCH_LIMIT).then(
        (result) => current && setHits(result.hits),
        () => current && setHits(null),
      );
    }, EXACT_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [c, query, blank, revision, indexed]);
  return hits;
}

/**
 * Moves between results with the arrows; Up on the first goes back to the field. Down on the last
 * drawn result first draws the rest (`drawRest`, when some are not drawn yet).
 */
function onListKey(e: KeyboardEvent<HTMLUListElement>, field: RefObject<HTMLInputElement | null>, drawRest?: () => void) {
  if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
  let buttons = [...e.currentTarget.querySelectorAll("button")];
  const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
  e.preventDefault();
  if (e.key === "ArrowDown" && drawRest && at === buttons.length - 1) {
    flushSync(drawRest);
    buttons = [...e.currentTarget.querySelectorAll("button")];
  }
  if (e.key === "ArrowDown") buttons[Math.min(at + 1, buttons.length - 1)]?.focus();
  else if (at <= 0) field.current?.focus();
  else buttons[at - 1]?.focus();
}

/** A snippet's text with the query's words marked, as the children of its element. */
function markedSnippet(text: string, words: string[]): ReactNode[] {
  return markSnippet(text, words).map((part, i) => (part.marked ? <mark key={i}>{part.text}</mark> : part.text));
}

/** A mark below the drawn rows that asks for the rest when it comes near the list's view. */
function useNearEnd(onNear: () => void): (mark: HTMLElement | null) => (() => void) | undefined {
  return useCallback(
    (mark: HTMLElement | null) => {
      if (!mark) return undefined;
      const seen = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && onNear(), {
        root: mark.closest(".kv-search__body"),
        rootMargin: "0px 0px 100px 0px",
      });
      seen.observe(mark);
      return () => seen.disconnect();
    },
    [onNear],
  );
}

/**
 * The exact hits and what is said about them. The hits are this part's own state, so that an answer
 * draws the results alone and not the field above them.
 */
function ExactResults({ query, field }: { query: string; field: RefObject<HTMLInputElement | null> }) {
  const c = useWorkspace();
  const hits = useExactHits(query);
  const words = markedWords(query);
  // The answer whose every hit is drawn; a new answer starts again from the first rows.
  const [allDrawn, setAllDrawn] = useState<SearchHit[] | null>(null);
  const drawRest = useCallback(() => setAllDrawn(hits), [hits]);
  const nearEnd = useNearEnd(drawRest);
  const partial = hits !== null && allDrawn !== hits && hits.length > FIRST_ROWS && typeof IntersectionObserver === "function";
  const drawn = hits === null ? [] : partial ? hits.slice(0, FIRST_ROWS) : hits;
  return (
    <>
      <p className="kv-search__hint">{t("panels.search.syntax")}</p>
      {hits !== null && (
        <p className="kv-search__status" role="status">
          {noteCount(hits.length)}
        </p>
      )}
      {hits !== null && hits.length > 0 && (
        <ul className="kv-search__results" aria-label={t("panels.search.results")} onKeyDown={(e) => onListKey(e, field, partial ? drawRest : undefined)}>
          {drawn.map((hit, i) => {
            // Plain elements, no component per title or snippet: the first answer draws every row's
            // parts at once, and each component adds its own work to that.
            const folder = dirname(hit.path);
            return (
              <li key={`${hit.path}:${hit.line}`} aria-setsize={hits.length} aria-posinset={i + 1}>
                <button type="button" className="kv-result" onClick={() => c.jumpTo(hit.path, hit.line)}>
                  <strong className="kv-result__title">{noteTitle(hit.path)}</strong>
                  {folder && <span className="kv-result__folder">{folder}</span>}
                  {hit.snippet && <span className="kv-result__snippet">{markedSnippet(hit.snippet, words)}</span>}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {partial && <div ref={nearEnd} className="kv-search__more" aria-hidden="true" />}
    </>
  );
}

function passageContext(p: KBPassage): string | null {
  if (p.page !== undefined && p.page !== null) return t("panels.search.page", { page: p.page });
  return p.heading_path && p.heading_path.length > 0 ? p.heading_path.join(" › ") : null;
}

function SemanticResults({ vaultId, query, field }: { vaultId: string; query: string; field: RefObject<HTMLInputElement | null> }) {
  const c = useWorkspace();
  const asked = useSettled(query.trim(), SEMANTIC_DELAY_MS);
  const answer = useQuery({ ...kbSearchQuery(vaultId, asked, SEMANTIC_LIMIT, SEMANTIC_FRESH_MS), enabled: asked !== "" });
  const data = asked === "" ? undefined : answer.data;
  return (
    <>
      <p className="kv-search__hint">{t("panels.search.semanticIntro")}</p>
      {answer.isError && asked !== "" && <FormAlert tone="error">{errorMessage(answer.error)}</FormAlert>}
      {data && (
        <p className="kv-search__status" role="status">
          {data.passages.length === 0
            ? t("panels.search.noPassages")
            : plural(data.passages.length, "panels.search.passages.one", "panels.search.passages.other")}
          {data.pending > 0 && ` ${plural(data.pending, "panels.search.indexing.one", "panels.search.indexing.other")}`}
        </p>
      )}
      {data && data.passages.length > 0 && (
        <ul className="kv-search__results" aria-label={t("panels.search.semanticResults")} onKeyDown={(e) => onListKey(e, field)}>
          {data.passages.map((p) => {
            const context = passageContext(p);
            return (
              <li key={p.chunk_id}>
                <button type="button" className="kv-result" onClick={() => c.jumpTo(p.path, passageLine(p))}>
                  <strong className="kv-result__title">{noteTitle(p.path)}</strong>
                  {context && <span className="kv-result__folder">{context}</span>}
                  <span className="kv-result__snippet kv-result__snippet--clamp">{p.text}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}

export function SearchPanel({ onQueryChange, beside }: { onQueryChange: (query: string) => void; beside?: ReactNode }) {
  const c = useWorkspace();
  const remote = c.session.remoteVaultId;
  const [query, setQueryState] = useState("");
  const [mode, setMode] = useState<Mode>("exact");
  const semantic = mode === "semantic" && remote !== null;
  const field = useRef<HTMLInputElement>(null);
  const focusCount = useUi((u) => u.searchFocus);
  const seenFocus = useRef(focusCount);
  const results = useRef<HTMLDivElement>(null);
  const fade = useScrollFade();
  const body = useCallback(
    (el: HTMLDivElement | null) => {
      results.current = el;
      return fade(el);
    },
    [fade],
  );

  const setQuery = (next: string) => {
    setQueryState(next);
    onQueryChange(next);
  };

  // Each increment asks for the field (the search command); after the sidebar has shown.
  useEffect(() => {
    if (focusCount === seenFocus.current) return;
    seenFocus.current = focusCount;
    const frame = requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [focusCount]);

  const onFieldKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown") {
      results.current?.querySelector<HTMLButtonElement>("button.kv-result")?.focus();
    } else if (e.key === "Escape") {
      if (query === "") return;
      setQuery("");
      e.stopPropagation();
    } else if (e.key === "Enter") {
      const first = results.current?.querySelector<HTMLButtonElement>("button.kv-result");
      if (!first) return;
      first.click();
    } else return;
    e.preventDefault();
  };

  const hasQuery = query.trim() !== "";
  return (
    <div className="kv-search">
      <div className="kv-search__row">
        <div className="kv-search__field">
          <Icon name="search" size={14} className="kv-search__icon" />
          <input
            ref={field}
            type="search"
            className="kv-input kv-search__input"
            aria-label={t("panels.search.label")}
            data-first-focus=""
            placeholder={t("panels.search.label")}
            autoComplete="off"
            spellCheck={false}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onFieldKey}
          />
        </div>
        {beside}
      </div>
      {hasQuery && remote !== null && (
        <div role="group" aria-label={t("panels.search.mode")} className="kv-search__mode">
          {(["exact", "semantic"] as const).map((m) => (
            <Button key={m} size="sm" variant={mode === m ? "secondary" : "ghost"} aria-pressed={mode === m} onClick={() => setMode(m)}>
              {t(m === "exact" ? "panels.search.exact" : "panels.search.semantic")}
            </Button>
          ))}
        </div>
      )}
      {hasQuery && (
        <div ref={body} className="kv-search__body">
          {semantic && remote !== null ? (
            <SemanticResults vaultId={remote} query={query} field={field} />
          ) : (
            <ExactResults query={query} field={field} />
          )}
        </div>
      )}
    </div>
  );
}
