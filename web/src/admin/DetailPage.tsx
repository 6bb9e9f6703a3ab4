// The frame of one account, workspace or support message: a way back to its tab of the console, the
// refusal when the server turns the person away, and the first read's failure above an empty page.
import type { ReactNode } from "react";
import type { UseQueryResult } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { Avatar, Icon } from "@korvel/ui";
import { useWindowTitle } from "../components/useWindowTitle";
import { t } from "../lib/messages";
import { isRefusal } from "./api";
import { AdminFrame } from "./AdminPage";
import { ErrorLine, Loading, Refusal } from "./pieces";

export interface DetailPageProps<T> {
  back: "users" | "workspaces" | "support";
  query: UseQueryResult<T>;
  /** The window title once the page has its record, followed by " · Admin". */
  title: (data: T) => string;
  children: (data: T) => ReactNode;
}

export function DetailPage<T>({ back, query, title, children }: DetailPageProps<T>) {
  const name = query.data !== undefined ? title(query.data) : undefined;
  useWindowTitle(name ?? t("admin.title"), name ? t("admin.title") : undefined);
  if (query.isError && isRefusal(query.error)) {
    return (
      <AdminFrame>
        <Refusal error={query.error} />
      </AdminFrame>
    );
  }
  return (
    <AdminFrame>
      <Link to="/admin/$tab" params={{ tab: back }} className="kv-admin-back">
        <Icon name="chevronLeft" />
        {t("admin.back")}
      </Link>
      <ErrorLine error={query.error} />
      {query.isPending ? <Loading /> : query.data !== undefined ? children(query.data) : null}
    </AdminFrame>
  );
}

/** A page title with the avatar of what it is about. */
export function AvatarTitle({ name, children }: { name: string; children: ReactNode }) {
  return (
    <span className="kv-admin-title">
      <span aria-hidden="true">
        <Avatar name={name} size={28} />
      </span>
      {children}
    </span>
  );
}
