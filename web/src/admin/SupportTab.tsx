// The support inbox: messages from the web site's contact form, open ones first in view.
import { useState } from "react";
import { Link } from "@tanstack/react-router";
import { Section } from "../components/frame";
import { firstLine, formatDateTime, t } from "../lib/messages";
import { supportQuery, usePagedList, type AdminSupportMessage } from "./api";
import { topicName } from "./format";
import { Select } from "../components/Select";
import { Badge, ErrorLine, LoadMore, Stacked, Table, Toolbar } from "./pieces";

const FILTERS = [
  { value: "open", label: "admin.support.filter.open" },
  { value: "closed", label: "admin.support.filter.closed" },
  { value: "all", label: "admin.support.filter.all" },
] as const;

export function SupportStatusBadge({ status }: { status: AdminSupportMessage["status"] }) {
  return status === "open" ? (
    <Badge tone="warning">{t("admin.support.status.open")}</Badge>
  ) : (
    <Badge>{t("admin.support.status.closed")}</Badge>
  );
}

export function SupportTab() {
  const [status, setStatus] = useState<(typeof FILTERS)[number]["value"]>("open");
  const { list, rows } = usePagedList(supportQuery(status));
  const all = status === "all";
  const columns = [t("admin.col.when"), t("admin.support.col.topic"), t("admin.support.col.from"), t("admin.support.col.message")];
  return (
    <Section title={t("admin.tab.support")} description={t("admin.support.description")}>
      <ErrorLine error={list.error} />
      <Toolbar>
        <Select
          look="inline"
          label={t("admin.support.show")}
          value={status}
          onChange={setStatus}
          options={FILTERS.map(({ value, label }) => ({ value, label: t(label) }))}
        />
      </Toolbar>
      <Table label={t("admin.tab.support")} loading={list.isPending} columns={all ? [...columns, t("admin.users.status")] : columns}>
        {rows.map((m) => (
          <tr key={m.id}>
            <td className="kv-admin-nowrap">{formatDateTime(m.created_at)}</td>
            <td>
              <Badge>{topicName(m.topic)}</Badge>
            </td>
            <td>
              <Stacked main={m.name || m.email} under={m.name ? m.email : undefined} />
            </td>
            <td className="kv-admin-wrap">
              <Link to="/admin/support/$messageId" params={{ messageId: m.id }} className="kv-link">
                {firstLine(m.message) || t("admin.none")}
              </Link>
            </td>
            {all && (
              <td>
                <SupportStatusBadge status={m.status} />
              </td>
            )}
          </tr>
        ))}
      </Table>
      <LoadMore list={list} />
    </Section>
  );
}
