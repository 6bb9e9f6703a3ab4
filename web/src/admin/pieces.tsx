// The console's shared pieces: tables with their empty and loading rows, paging, search and choice
// boxes, figure cards, badges, links to accounts and workspaces, and the error and refusal lines.
import "./admin.css";
import { Children, useEffect, useRef, useState, type ReactNode } from "react";
import { Link } from "@tanstack/react-router";
import { Button, Spinner, cn } from "@korvel/ui";
import { FormAlert } from "../components/auth/FormAlert";
import { errorMessage } from "../lib/api";
import { t } from "../lib/messages";
import type { Tone } from "./api";

export function Badge({ tone = "neutral", children }: { tone?: Tone; children: ReactNode }) {
  return <span className={cn("kv-admin-badge", `kv-admin-badge--${tone}`)}>{children}</span>;
}

export function Badges({ children }: { children: ReactNode }) {
  return <span className="kv-admin-badges">{children}</span>;
}

export interface TableProps {
  label: string;
  columns: string[];
  loading?: boolean;
  /** What an empty table says; "Nothing here." unless given. */
  empty?: string;
  children?: ReactNode;
}

/** A bordered table that scrolls sideways; with no rows, one row says why (or that it is loading). */
export function Table({ label, columns, loading = false, empty, children }: TableProps) {
  const rows = Children.toArray(children);
  return (
    <div className="kv-admin-table kv-card">
      <table aria-label={label}>
        <thead>
          <tr>
            {columns.map((column, i) => (
              <th key={i} scope="col">
                {column}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.length > 0 ? (
            rows
          ) : (
            <tr>
              <td colSpan={columns.length} className="kv-admin-table__empty">
                {loading ? <Spinner label={t("admin.loading")} /> : (empty ?? t("admin.empty"))}
              </td>
            </tr>
          )}
        </tbody>
      </table>
    </div>
  );
}

/** A table cell with a main line and a muted line under it. */
export function Stacked({ main, under }: { main: ReactNode; under?: ReactNode }) {
  return (
    <div className="kv-admin-stacked">
      <div>{main}</div>
      {under ? <div className="kv-admin-muted">{under}</div> : null}
    </div>
  );
}

interface Pages {
  hasNextPage: boolean;
  isFetchingNextPage: boolean;
  fetchNextPage: () => unknown;
}

/** "Load more", while the server has another page. */
export function LoadMore({ list }: { list: Pages }) {
  if (!list.hasNextPage) return null;
  return (
    <div className="kv-admin-more">
      <Button variant="secondary" size="sm" loading={list.isFetchingNextPage} onClick={() => void list.fetchNextPage()}>
        {t("admin.loadMore")}
      </Button>
    </div>
  );
}

export const SEARCH_PAUSE_MS = 250;

/** A search box that reports its trimmed text once typing pauses. */
export function SearchBox({ label = t("admin.search"), placeholder, onSearch }: { label?: string; placeholder: string; onSearch: (text: string) => void }) {
  const [text, setText] = useState("");
  const report = useRef(onSearch);
  report.current = onSearch;
  useEffect(() => {
    const timer = setTimeout(() => report.current(text.trim()), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return (
    <input
      type="search"
      className="kv-input kv-admin-search"
      aria-label={label}
      placeholder={placeholder}
      value={text}
      onChange={(e) => setText(e.target.value)}
    />
  );
}

/** Search and filters above a list. */
export function Toolbar({ children }: { children: ReactNode }) {
  return <div className="kv-admin-toolbar">{children}</div>;
}

/** A figure card: label, value and an optional hint. */
export function Stat({ label, value, hint }: { label: string; value: ReactNode; hint?: ReactNode }) {
  return (
    <div className="kv-admin-stat kv-card" role="group" aria-label={label}>
      <div className="kv-admin-stat__label">{label}</div>
      <div className="kv-admin-stat__value">{value}</div>
      {hint ? <div className="kv-admin-stat__hint">{hint}</div> : null}
    </div>
  );
}

export function Stats({ children }: { children: ReactNode }) {
  return <div className="kv-admin-stats">{children}</div>;
}

export function UserLink({ id, children }: { id: string; children: ReactNode }) {
  return (
    <Link to="/admin/users/$userId" params={{ userId: id }} className="kv-link">
      {children}
    </Link>
  );
}

export function WorkspaceLink({ id, children }: { id: string; children: ReactNode }) {
  return (
    <Link to="/admin/workspaces/$workspaceId" params={{ workspaceId: id }} className="kv-link">
      {children}
    </Link>
  );
}

/** The owner of a vault or of stored files: its account or workspace page, named or else by id. */
export function OwnerLink({ type, id, name }: { type: string; id: string; name: string }) {
  const text = name || id;
  return type === "workspace" ? <WorkspaceLink id={id}>{text}</WorkspaceLink> : <UserLink id={id}>{text}</UserLink>;
}

/** The text of a failed read or change, shown above what it concerns; nothing without one. */
export function ErrorLine({ error }: { error: unknown }) {
  if (!error) return null;
  return (
    <div className="kv-admin-alert">
      <FormAlert tone="error">{errorMessage(error)}</FormAlert>
    </div>
  );
}

export function DoneLine({ children }: { children: ReactNode }) {
  return (
    <div className="kv-admin-alert">
      <FormAlert tone="success">{children}</FormAlert>
    </div>
  );
}

/** What the server said when it turned the person away; nothing else of the console shows. */
export function Refusal({ error }: { error: unknown }) {
  return (
    <div className="kv-admin-refusal" role="alert">
      {errorMessage(error)}
    </div>
  );
}

export function Loading() {
  return (
    <div className="kv-admin-loading">
      <Spinner size="lg" label={t("admin.loading")} />
    </div>
  );
}
