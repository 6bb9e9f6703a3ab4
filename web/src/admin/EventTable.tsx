// Staff-log events: when, who, the action's code as written, and its details on two lines at most.
import { formatDateTime, t } from "../lib/messages";
import type { AuditEvent } from "./api";
import { eventDetails } from "./format";
import { Table, UserLink } from "./pieces";

function Actor({ event }: { event: AuditEvent }) {
  if (event.actor_id) return <UserLink id={event.actor_id}>{event.actor_email || event.actor_id}</UserLink>;
  return <>{event.actor_email || t("admin.none")}</>;
}

export function EventTable({ label, events, loading }: { label: string; events: AuditEvent[]; loading?: boolean }) {
  const columns = [t("admin.col.when"), t("admin.col.who"), t("admin.col.action"), t("admin.col.details")];
  return (
    <Table label={label} columns={columns} loading={loading}>
      {events.map((event) => {
        const details = eventDetails(event);
        return (
          <tr key={event.id}>
            <td className="kv-admin-nowrap">{formatDateTime(event.at)}</td>
            <td>
              <Actor event={event} />
            </td>
            <td>
              <code>{event.action}</code>
            </td>
            <td>
              <div className="kv-admin-clip" title={details}>
                {details}
              </div>
            </td>
          </tr>
        );
      })}
    </Table>
  );
}
