// A workspace's audit log, for its owner and admins: the events newest first, a page at a time and
// filtered by a prefix of the action; exports as CSV or JSON lines, written a batch of rows at a
// time; and the stream of new events to an outside https endpoint, whose signing secret is given
// once. State keys: workspace_audit [{id?, workspace_id, action, actor_email?, at}];
// audit_streams [{workspace_id, url, last_error?}].
import { randomBytes, randomUUID } from 'node:crypto';
import { answerPage } from './staff.js';
import { isHttpsUrl } from './workspace-security.js';
import { invalid, workspaceAccess } from './workspaces.js';

const EXPORT_BATCH = 500;
const COLUMNS = ['id', 'at', 'action', 'actor_email'];

/**
 * One CSV field (RFC 4180). A text that a spreadsheet would run as a formula (it begins with =, +,
 * -, @, a tab or a carriage return) is written with a leading apostrophe so that it stays text.
 */
export function csvField(value) {
  let text = value == null ? '' : String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

const eventOut = (e) => (e.actor_email ? { id: e.id, action: e.action, actor_email: e.actor_email, at: e.at } : { id: e.id, action: e.action, at: e.at });

function eventsOf(server, wsId, prefix) {
  return server.areas.workspaceAudit.events
    .filter((e) => e.workspace_id === wsId && (!prefix || e.action.startsWith(prefix)))
    .sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
}

const FORMATS = {
  csv: { type: 'text/csv; charset=utf-8', ext: 'csv', head: COLUMNS.join(',') + '\r\n', row: (e) => COLUMNS.map((c) => csvField(e[c])).join(',') + '\r\n' },
  json: { type: 'application/x-ndjson', ext: 'jsonl', head: '', row: (e) => JSON.stringify(eventOut(e)) + '\n' },
};

export default {
  name: 'workspaceAudit',
  reset: (_server, state) => ({
    events: (state.workspace_audit ?? []).map((e) => ({ id: e.id ?? randomUUID(), ...e })),
    streams: new Map((state.audit_streams ?? []).map((s) => [s.workspace_id, { ...s }])),
    record(workspaceId, user, action) {
      this.events.push({ id: randomUUID(), workspace_id: workspaceId, action, actor_email: user?.email, at: new Date().toISOString() });
    },
  }),
  routes: [
    ['GET', /^\/v1\/workspaces\/([^/]+)\/audit$/, (server, ctx, id) => {
      if (!workspaceAccess(server, ctx, id, 'admin')) return;
      answerPage(server, ctx, eventsOf(server, id, ctx.url.searchParams.get('action') ?? '').map(eventOut));
    }],
    ['GET', /^\/v1\/workspaces\/([^/]+)\/audit\/export$/, async (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      if (!access) return;
      const format = FORMATS[ctx.url.searchParams.get('format')];
      if (!format) return server.problem(ctx, 400, 'invalid_format', 'Bad Request', 'format must be csv or json.');
      const list = eventsOf(server, id, ctx.url.searchParams.get('action') ?? '');
      server.areas.workspaceAudit.record(id, access.user, 'audit.exported');
      const { res } = ctx;
      res.writeHead(200, {
        'Content-Type': format.type,
        'Content-Disposition': `attachment; filename="${access.ws.slug}-audit.${format.ext}"`,
        'Access-Control-Expose-Headers': 'Content-Disposition',
      });
      // A batch at a time, waiting whenever the connection's buffer is full, as a server streaming a
      // long log must: the whole file is never one string.
      res.write(format.head);
      for (let i = 0; i < list.length; i += EXPORT_BATCH) {
        const chunk = list.slice(i, i + EXPORT_BATCH).map(format.row).join('');
        if (!res.write(chunk)) await new Promise((resume) => res.once('drain', resume));
      }
      res.end();
    }],
    ['GET', /^\/v1\/workspaces\/([^/]+)\/audit\/stream$/, (server, ctx, id) => {
      if (!workspaceAccess(server, ctx, id, 'admin')) return;
      const s = server.areas.workspaceAudit.streams.get(id);
      if (!s) return server.problem(ctx, 404, 'not_found', 'Not Found', 'Audit events are not streamed anywhere.');
      server.json(ctx, 200, s.last_error ? { url: s.url, last_error: s.last_error } : { url: s.url });
    }],
    ['PUT', /^\/v1\/workspaces\/([^/]+)\/audit\/stream$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      const b = access && server.body(ctx);
      if (!b) return;
      const url = typeof b.url === 'string' ? b.url.trim() : '';
      // Events leave for an outside service: only over TLS, to an address that is really one.
      if (!isHttpsUrl(url)) return invalid(server, ctx, 'The endpoint must be an https address.', 'url');
      const secret = `whsec_${randomBytes(24).toString('base64url')}`;
      server.areas.workspaceAudit.streams.set(id, { url, secret });
      server.areas.workspaceAudit.record(id, access.user, 'audit.stream_started');
      server.json(ctx, 200, { url, secret });
    }],
    ['DELETE', /^\/v1\/workspaces\/([^/]+)\/audit\/stream$/, (server, ctx, id) => {
      const access = workspaceAccess(server, ctx, id, 'admin');
      if (!access) return;
      if (!server.areas.workspaceAudit.streams.delete(id)) return server.problem(ctx, 404, 'not_found', 'Not Found', 'Audit events are not streamed anywhere.');
      server.areas.workspaceAudit.record(id, access.user, 'audit.stream_stopped');
      server.send(ctx, 204);
    }],
  ],
};
