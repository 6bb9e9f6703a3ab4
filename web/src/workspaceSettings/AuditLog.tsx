// The Audit log section: the workspace's events, newest first, a page of 50 at a time per filter;
// exports as CSV or JSON lines; and streaming of new events to an outside https endpoint. The
// stream's signing secret is shown once and held only in this section's state.
import { useState, type FormEvent } from "react";
import { useInfiniteQuery, useQuery, type InfiniteData, type UseInfiniteQueryResult } from "@tanstack/react-query";
import type { Page } from "@korvel/api-client";
import { Button, TextField } from "@korvel/ui";
import { FormAlert } from "../components/auth/FormAlert";
import { Section } from "../components/frame";
import { downloadFromApi } from "../lib/api";
import { formatDateTime, t } from "../lib/messages";
import { Failure, firstFailure, SettingsBox } from "../components/boxes";
import { AUDIT_FILTERS, exportName, exportPath, isStreamEndpoint, type ExportFormat } from "./audit";
import { Select } from "../components/Select";
import { FieldRow, type SectionProps } from "./parts";
import { auditQuery, auditStreamQuery, useStartAuditStream, useStopAuditStream, type AuditEvent, type WorkspaceRecord } from "./queries";


function EventRow({ event }: { event: AuditEvent }) {
  return (
    <li className="kv-settings-item">
      <span className="kv-settings-item__text">
        <strong>{event.action}</strong> · {event.actor_email || t("workspaceAdmin.audit.system")}
      </span>
      <span className="kv-settings-muted kv-ws-when">{formatDateTime(event.at)}</span>
    </li>
  );
}

function Events({ workspace, action, onFilter, events }: {
  workspace: WorkspaceRecord;
  action: string;
  onFilter: (action: string) => void;
  events: UseInfiniteQueryResult<InfiniteData<Page<AuditEvent>>>;
}) {
  const save = (format: ExportFormat) => {
    const name = exportName(workspace.slug, format);
    // A failed export saves nothing and says nothing: the list shows whether the log can be read.
    downloadFromApi(exportPath(workspace.id, format, action), name, { name }).catch(() => undefined);
  };
  const rows = events.data?.pages.flatMap((p) => p.items) ?? [];
  return (
    <>
      <div className="kv-ws-toolbar">
        <Select
          className="kv-ws-picker"
          label={t("workspaceAdmin.audit.show")}
          value={action}
          onChange={onFilter}
          options={AUDIT_FILTERS.map((f) => ({ value: f.prefix, label: t(f.label) }))}
        />
        <div className="kv-settings-actions">
          <Button variant="secondary" onClick={() => save("csv")}>
            {t("workspaceAdmin.audit.exportCsv")}
          </Button>
          <Button variant="secondary" onClick={() => save("json")}>
            {t("workspaceAdmin.audit.exportJson")}
          </Button>
        </div>
      </div>
      {events.isSuccess && rows.length === 0 ? (
        <p className="kv-settings-text">{t("workspaceAdmin.audit.empty")}</p>
      ) : (
        <ul className="kv-settings-list" aria-label={t("workspaceAdmin.audit.events")}>
          {rows.map((e) => (
            <EventRow key={e.id} event={e} />
          ))}
        </ul>
      )}
      {events.hasNextPage && (
        <Button variant="secondary" loading={events.isFetchingNextPage} onClick={() => void events.fetchNextPage()}>
          {t("workspaceAdmin.audit.loadMore")}
        </Button>
      )}
    </>
  );
}

/** The stream set up for the workspace, and starting and stopping it. */
function useStreaming(workspaceId: string) {
  const stream = useQuery(auditStreamQuery(workspaceId));
  const [typed, setTyped] = useState("");
  const [secret, setSecret] = useState<string | null>(null);
  const start = useStartAuditStream(workspaceId, {
    onSuccess: (answer) => {
      setSecret(answer.secret ?? null);
      setTyped("");
    },
  });
  const stop = useStopAuditStream(workspaceId, { onSuccess: () => setSecret(null) });
  return { stream, typed, setTyped, secret, start, stop };
}

function Streaming({ streaming: { stream, typed, setTyped, secret, start, stop } }: { streaming: ReturnType<typeof useStreaming> }) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (isStreamEndpoint(typed)) start.mutate(typed.trim());
  };
  return (
    <>
      <h3 className="kv-section__title">{t("workspaceAdmin.audit.streaming")}</h3>
      <p className="kv-settings-text">{t("workspaceAdmin.audit.streamingHint")}</p>
      {secret !== null && (
        <FormAlert tone="success">
          {t("workspaceAdmin.audit.signingSecret")} <code className="kv-settings-secret">{secret}</code>
        </FormAlert>
      )}
      {stream.data ? (
        <div className="kv-settings-item">
          <span className="kv-settings-item__text">
            <code className="kv-ws-url">{stream.data.url}</code>
            {stream.data.last_error && <span className="kv-settings-error"> {t("workspaceAdmin.audit.lastError", { error: stream.data.last_error })}</span>}
          </span>
          <Button variant="secondary" size="sm" loading={stop.isPending} onClick={() => stop.mutate()}>
            {t("workspaceAdmin.audit.stop")}
          </Button>
        </div>
      ) : (
        !stream.isPending && (
          <form className="kv-settings-form" onSubmit={submit} noValidate>
            <FieldRow>
              <TextField
                label={t("workspaceAdmin.audit.endpointUrl")}
                placeholder={t("workspaceAdmin.audit.endpointPlaceholder")}
                inputMode="url"
                autoComplete="off"
                value={typed}
                onChange={(e) => setTyped(e.target.value)}
              />
              <Button type="submit" disabled={!isStreamEndpoint(typed)} loading={start.isPending}>
                {t("workspaceAdmin.audit.startStreaming")}
              </Button>
            </FieldRow>
          </form>
        )
      )}
    </>
  );
}

export function AuditLog({ workspace }: SectionProps) {
  const [action, setAction] = useState("");
  const events = useInfiniteQuery(auditQuery(workspace.id, action));
  const streaming = useStreaming(workspace.id);
  return (
    <Section title={t("workspaceAdmin.audit.title")} description={t("workspaceAdmin.audit.description")}>
      <div className="kv-settings-groups">
        <Failure error={firstFailure(events.error, streaming.start.error, streaming.stop.error)} />
        <SettingsBox>
          <Events workspace={workspace} action={action} onFilter={setAction} events={events} />
        </SettingsBox>
        <SettingsBox>
          <Streaming streaming={streaming} />
        </SettingsBox>
      </div>
    </Section>
  );
}
